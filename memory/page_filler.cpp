#include "memory/page_filler.h"

#include "platform/platform.h"

struct PageRange {
    char* start;
    size_t size;
};

// A load asks for at most two ranges at each of its checks of the memory,
// the rest of a chunk and the start of the next, and waits for none of
// them; a queue of 16 leaves the worker room to fall behind.  A range that
// finds the queue full is left to the writes.
static const size_t queued_ranges_max = 16;

// The worker fills a range a mebibyte at a time: a stop waits for one
// slice at most, a millisecond or less, and each slice's call to the
// system is long enough to pay for itself.
static const size_t fill_slice = 1024 * 1024;

// The ranges to fill, taken by the worker a slice at a time in the order
// asked; the lock of the platform's worker guards all of it.
struct PageFiller {
    PageRange ranges[queued_ranges_max];
    size_t count;
    bool running;  // the worker started and not yet joined
    bool ready;    // the worker has begun its work
    bool stopping; // the worker is to end
    bool refused;  // the system fills no pages ahead: nothing more is asked
};

static PageFiller filler = {{}, 0, false, false, false, false};

// Takes the next slice of the first range off the queue.  The caller holds
// the lock and the queue is not empty.
static PageRange take_slice() {
    PageRange* range = &filler.ranges[0];
    PageRange slice = {range->start, range->size < fill_slice ? range->size : fill_slice};
    range->start += slice.size;
    range->size -= slice.size;
    if (range->size == 0) {
        for (size_t r = 1; r < filler.count; r++)
            filler.ranges[r - 1] = filler.ranges[r];
        filler.count--;
    }
    return slice;
}

// The worker's work: fills the ranges asked for until it is stopped.
static void fill_queued_ranges() {
    platform_lock_worker();
    filler.ready = true;
    platform_signal_worker();
    for (;;) {
        while (filler.count == 0 && !filler.stopping)
            platform_wait_worker();
        if (filler.stopping)
            break;
        PageRange slice = take_slice();
        platform_unlock_worker();
        PageFillStatus status = platform_fill_pages(slice.start, slice.size);
        platform_lock_worker();
        // Memory short, or a system that fills nothing ahead: what was
        // asked is left to the writes, as without the worker.
        if (status != pages_filled) {
            filler.count = 0;
            filler.refused = filler.refused || status == pages_not_fillable;
        }
    }
    platform_unlock_worker();
}

// Adds range to the queue, joined to the last range where it starts within
// it, as the page of one range's end begins the next; drops it when the
// queue is full.  The caller holds the lock.
static void queue_range(PageRange range) {
    PageRange* before = filler.count > 0 ? &filler.ranges[filler.count - 1] : nullptr;
    if (before != nullptr && range.start >= before->start &&
        range.start <= before->start + before->size) {
        char* end = range.start + range.size;
        if (end > before->start + before->size)
            before->size = static_cast<size_t>(end - before->start);
    } else if (filler.count < queued_ranges_max) {
        filler.ranges[filler.count++] = range;
    }
}

// Returns whether the worker runs, starting it where it does not and the
// system fills pages ahead.  The caller holds the lock.
static bool worker_runs() {
    if (!filler.refused && !filler.running)
        filler.running = platform_start_worker(fill_queued_ranges);
    return !filler.refused && filler.running;
}

// The worker's first steps take memory too, which Wine's threads take only
// once they run: it is waited for.
void start_filling_pages() {
    platform_lock_worker();
    if (worker_runs())
        while (!filler.ready)
            platform_wait_worker();
    platform_unlock_worker();
}

void fill_pages_ahead(void* start, size_t size) {
    if (size < fill_ahead_min)
        return;
    PageRange range = {static_cast<char*>(start), size};
    platform_lock_worker();
    if (worker_runs()) {
        queue_range(range);
        platform_signal_worker();
    }
    platform_unlock_worker();
}

void stop_filling_pages() {
    platform_lock_worker();
    bool running = filler.running;
    filler.stopping = true;
    filler.count = 0;
    platform_signal_worker();
    platform_unlock_worker();
    if (running)
        platform_join_worker();
    platform_lock_worker();
    filler.running = false;
    filler.ready = false;
    filler.stopping = false;
    platform_unlock_worker();
}
