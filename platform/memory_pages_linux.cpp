// The pages of memory the arena maps, on Linux; also the fuzz platform's,
// which stands in for the rest of the platform.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sys/mman.h>

// Linux 5.14 on; older systems refuse it as an unknown advice.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// An anonymous mapping has no file, which mmap is told by -1; the mapping
// is the caller's to give back.
void* platform_map_memory(size_t size) {
    // cppcheck-suppress invalidFunctionArg
    void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // cppcheck-suppress memleak
    return start == MAP_FAILED ? nullptr : start;
}

void platform_unmap_memory(void* start, size_t size) {
    munmap(start, size);
}

struct PageRange {
    char* start;
    size_t size;
};

static const size_t filler_ranges_max = 16;
static const size_t filler_slice = 1024 * 1024;
static const size_t filler_stack_size = 64 * 1024;
static const size_t page_size = 4096;

// The pages to fill ahead, taken by one thread a slice at a time in the
// order asked.  The thread starts with the first range and ends when it
// is stopped; it runs on a stack of its own here, which maps nothing new,
// so that the process's address space is the same with it and without.
struct PageFiller {
    pthread_mutex_t lock;
    pthread_cond_t asked; // a range asked for, or the stop
    PageRange ranges[filler_ranges_max];
    size_t count;
    bool running;  // the thread started and not yet joined
    bool stopping; // the thread is to end
    bool refused;  // the system fills no pages ahead: nothing more is asked
    pthread_t thread;
};

static PageFiller filler = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, {}, 0, false, false, false, {}};
alignas(4096) static char filler_stack[filler_stack_size];

// Returns nullptr once stopped; fills the ranges asked for until then.
static void* fill_pages(void* /*unused*/) {
    pthread_mutex_lock(&filler.lock);
    for (;;) {
        while (filler.count == 0 && !filler.stopping)
            pthread_cond_wait(&filler.asked, &filler.lock);
        if (filler.stopping)
            break;
        PageRange* range = &filler.ranges[0];
        char* start = range->start;
        size_t size = range->size < filler_slice ? range->size : filler_slice;
        range->start += size;
        range->size -= size;
        if (range->size == 0) {
            for (size_t r = 1; r < filler.count; r++)
                filler.ranges[r - 1] = filler.ranges[r];
            filler.count--;
        }
        pthread_mutex_unlock(&filler.lock);
        bool filled = madvise(start, size, MADV_POPULATE_WRITE) == 0;
        int error = errno;
        pthread_mutex_lock(&filler.lock);
        // Memory short, or an advice the system does not know: what was
        // asked is left to the writes, as without the filler.
        if (!filled) {
            filler.count = 0;
            if (error == EINVAL)
                filler.refused = true;
        }
    }
    pthread_mutex_unlock(&filler.lock);
    return nullptr;
}

// Returns whether the filler's thread runs, starting it if it does not.
static bool start_filler() {
    if (filler.running)
        return true;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    // The thread takes no signals, which are all the main thread's: it
    // starts with every one blocked.
    sigset_t all, earlier;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &earlier);
    filler.running = pthread_attr_setstack(&attributes, filler_stack, sizeof filler_stack) == 0 &&
                     pthread_create(&filler.thread, &attributes, fill_pages, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    pthread_attr_destroy(&attributes);
    return filler.running;
}

// Adds range to the ranges to fill, joined to the last one where it
// starts within it, as the page of one range's end begins the next; drops
// it when the queue is full.  The caller holds the lock.
static void queue_range(PageRange range) {
    PageRange* before = filler.count > 0 ? &filler.ranges[filler.count - 1] : nullptr;
    if (before != nullptr && range.start >= before->start &&
        range.start <= before->start + before->size) {
        char* end = range.start + range.size;
        if (end > before->start + before->size)
            before->size = static_cast<size_t>(end - before->start);
    } else if (filler.count < filler_ranges_max) {
        filler.ranges[filler.count++] = range;
    }
}

void platform_fill_pages_ahead(void* start, size_t size) {
    // The system fills whole pages, from the one that holds start.
    size_t into_page = reinterpret_cast<uintptr_t>(start) % page_size;
    size_t pages = (into_page + size + page_size - 1) / page_size;
    PageRange range = {static_cast<char*>(start) - into_page, pages * page_size};
    pthread_mutex_lock(&filler.lock);
    // Where the system refuses, or no thread starts, the first writes find
    // the pages.
    if (!filler.refused && start_filler()) {
        queue_range(range);
        pthread_cond_signal(&filler.asked);
    }
    pthread_mutex_unlock(&filler.lock);
}

void platform_stop_filling_pages() {
    pthread_mutex_lock(&filler.lock);
    bool running = filler.running;
    filler.stopping = true;
    filler.count = 0;
    pthread_cond_signal(&filler.asked);
    pthread_mutex_unlock(&filler.lock);
    if (running)
        pthread_join(filler.thread, nullptr);
    pthread_mutex_lock(&filler.lock);
    filler.running = false;
    filler.stopping = false;
    pthread_mutex_unlock(&filler.lock);
}
