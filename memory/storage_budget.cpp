#include "memory/storage_budget.h"

#include "memory/arena.h"
#include "memory/page_filler.h"
#include "memory/storage_estimate.h"
#include "platform/platform.h"

// The most the storage grows between two checks, and the least: the
// system counts memory in pages, and a check reads a few of its files.
static const uint64_t check_step_max = uint64_t(32) << 20;
static const uint64_t check_step_min = uint64_t(256) << 10;

// A load that finds its memory short waits up to this long for others to
// give some back, checking again this often: two runs that wait give up
// together only where their waits end within a check of each other, a
// chance of a check's length in the longest wait.
static const uint32_t patience_max_ms = 1000;
static const uint32_t patience_poll_ms = 1;

static uint64_t saturated_sum(uint64_t a, uint64_t b) {
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

static uint64_t saturated_difference(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

// Returns the next of a sequence of numbers that looks random (xorshift64*).
static uint64_t next_random(StorageBudget* budget) {
    uint64_t x = budget->random_state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    budget->random_state = x;
    return x * 0x2545f4914f6cdd1dULL;
}

void budget_init(StorageBudget* budget, int32_t m, int32_t n, int32_t o, bool whole,
                 MemoryQuery available, MemoryFigures overhead) {
    budget->arena = &program_arena;
    budget->available = available;
    budget->overhead = overhead;
    budget->m = m;
    budget->n = n;
    budget->o = o;
    budget->whole = whole;
    budget->checked = false;
    budget->all = storage_arrays(m, n);
    budget->mappable = UINT64_MAX;
    uint64_t need = storage_cost(m, n, o, budget->all, 0).resident;
    budget->step = need / 16 < check_step_max ? need / 16 : check_step_max;
    // Pages are filled ahead only as far as a step goes.
    if (budget->step >= fill_ahead_min)
        start_filling_pages();
    budget->array_stop = 0;
    budget->row_stop = INT32_MAX;
    // The rows, or where there are none the middle arrays or the top one,
    // are nearly all of the storage's arrays.
    uint64_t un = static_cast<uint64_t>(n);
    budget->fill_array_bytes = o > 0 ? arena_array_bytes(static_cast<uint64_t>(o) * sizeof(double))
                               : n > 0 ? arena_array_bytes(un * sizeof(double*))
                                       : 0;
    // Never 0, which xorshift would keep.
    budget->random_state = platform_random_seed() | 1;
}

// The memory as one check finds it.
struct CheckedMemory {
    uint64_t free;        // resident memory the system has free now
    MemoryFigures budget; // what the whole storage may take, the part already held included
    uint64_t allowed;     // arrays of the storage that fit budget
};

// Returns the memory as a check finds it for the storage with taken arrays
// held, the last unwritten bytes of the last of them not yet written.  The
// memory the process may fill is what others take from too, so it is asked
// each time; what it may map is its own, asked once before the first array.
static CheckedMemory measure_memory(StorageBudget* budget, uint64_t taken, uint64_t unwritten) {
    MemoryFigures system = budget->available();
    if (!budget->checked) {
        budget->mappable = system.mapped;
        budget->checked = true;
    }
    uint64_t held = storage_cost(budget->m, budget->n, budget->o, taken, unwritten).resident;
    CheckedMemory found;
    found.free = system.resident;
    found.budget.resident =
        saturated_difference(saturated_sum(system.resident, held), budget->overhead.resident);
    found.budget.mapped = saturated_difference(budget->mappable, budget->overhead.mapped);
    found.allowed = arrays_within(budget->m, budget->n, budget->o, found.budget);
    return found;
}

// Returns true with *found the memory, as measure_memory finds it, in which
// needed arrays of the storage fit; false when they do not.  Once anything
// is taken, memory that others may give back is waited for, a random time
// of up to patience_max_ms, so that runs that all find it short at once do
// not all give up at once.
static bool find_memory(StorageBudget* budget, uint64_t taken, uint64_t unwritten, uint64_t needed,
                        CheckedMemory* found) {
    *found = measure_memory(budget, taken, unwritten);
    if (found->allowed >= needed)
        return true;
    MemoryFigures only_mapped = {UINT64_MAX, found->budget.mapped};
    if (taken == 0 || arrays_within(budget->m, budget->n, budget->o, only_mapped) < needed)
        return false;
    uint64_t deadline = platform_milliseconds() + next_random(budget) % (patience_max_ms + 1);
    while (platform_milliseconds() < deadline) {
        platform_sleep(patience_poll_ms);
        *found = measure_memory(budget, taken, unwritten);
        if (found->allowed >= needed)
            return true;
    }
    return false;
}

// Returns true with *stop the position, in the storage's bytes in the arena
// (storage_arena_bytes), up to which the load may fill it before the memory
// is checked again, the storage being filled up to taken arrays but the
// last unwritten bytes of the last; false when needed arrays of the storage
// no longer fit.  The arena is told to expect the arrays that fit, and the
// pages up to the stop are filled ahead from fill_from on (nullptr: from
// where the next array goes), which lies fill_offset bytes past that
// position.  The nearer the storage comes to what is left, the sooner it is
// checked again, and never after more than a sixteenth of what is free, so
// that runs that grow at once do not together pass a limit between two
// checks.
static bool check_memory(StorageBudget* budget, uint64_t taken, uint64_t unwritten, uint64_t needed,
                         const char* fill_from, uint64_t fill_offset, uint64_t* stop) {
    CheckedMemory found;
    if (!find_memory(budget, taken, unwritten, needed, &found))
        return false;
    int32_t m = budget->m, n = budget->n, o = budget->o;
    uint64_t slack = found.budget.resident - storage_cost(m, n, o, found.allowed, 0).resident;
    uint64_t gap = slack / 4 < found.free / 16 ? slack / 4 : found.free / 16;
    if (gap < check_step_min)
        gap = check_step_min;
    if (gap > budget->step)
        gap = budget->step;
    uint64_t taken_bytes = storage_arena_bytes(m, n, o, taken);
    uint64_t position = taken_bytes - unwritten;
    *stop = saturated_sum(position, gap);
    uint64_t within = arrays_within_bytes(m, n, o, *stop);
    budget->array_stop = within < found.allowed ? within : found.allowed;
    uint64_t allowed_bytes = storage_arena_bytes(m, n, o, found.allowed);
    arena_expect(budget->arena, allowed_bytes - taken_bytes);
    // No further than the arrays that fit, of which no byte past the end
    // of the last is ever written.
    uint64_t fill = *stop < allowed_bytes ? gap : allowed_bytes - position;
    if (fill > fill_offset)
        arena_fill_ahead(budget->arena, fill_from, fill - fill_offset, budget->fill_array_bytes);
    return true;
}

static bool is_row(const StorageBudget* budget, uint64_t index) {
    return index > 0 && (index - 1) % (1 + static_cast<uint64_t>(budget->n)) != 0;
}

// Returns the elements of a row whose elements start at elements_start, in
// the storage's bytes in the arena, and of which k are written, that the
// load may write before stop: at least one more than k, at most INT32_MAX.
static int32_t row_stop_at(uint64_t stop, uint64_t elements_start, int32_t k) {
    uint64_t before = stop > elements_start ? (stop - elements_start) / sizeof(double) : 0;
    if (before <= static_cast<uint64_t>(k))
        return k + 1;
    return before < INT32_MAX ? static_cast<int32_t>(before) : INT32_MAX;
}

bool budget_check_array(StorageBudget* budget, uint64_t index) {
    uint64_t needed = budget->whole ? budget->all : index + 1;
    uint64_t stop;
    if (!check_memory(budget, index, 0, needed, nullptr, 0, &stop))
        return false;
    budget->row_stop = INT32_MAX;
    if (budget->array_stop > index)
        return true;
    // The array alone reaches past the stop: it may be taken, and a row
    // written as far as the stop; an array of addresses fills its pages
    // itself (budget_hold_pointers).
    budget->array_stop = index + 1;
    if (is_row(budget, index)) {
        uint64_t row_bytes = static_cast<uint64_t>(budget->o) * sizeof(double);
        uint64_t row_end = storage_arena_bytes(budget->m, budget->n, budget->o, index + 1);
        budget->row_stop = row_stop_at(stop, row_end - row_bytes, 0);
    }
    return true;
}

bool budget_check_in_row(StorageBudget* budget, uint64_t taken, double* row, int32_t k) {
    uint64_t unwritten = static_cast<uint64_t>(budget->o - k) * sizeof(double);
    uint64_t needed = budget->whole ? budget->all : taken;
    uint64_t stop;
    if (!check_memory(budget, taken, unwritten, needed, reinterpret_cast<char*>(row + k), 0, &stop))
        return false;
    uint64_t row_end = storage_arena_bytes(budget->m, budget->n, budget->o, taken);
    budget->row_stop = INT32_MAX;
    if (stop < row_end) {
        budget->row_stop =
            row_stop_at(stop, row_end - unwritten - sizeof(double) * static_cast<uint64_t>(k), k);
        budget->array_stop = taken;
    } else if (budget->array_stop < taken) {
        budget->array_stop = taken;
    }
    return true;
}

bool budget_fill_pointers(StorageBudget* budget, uint64_t taken, char* array, uint64_t bytes) {
    // The C library's memory, in the builds whose arrays come from it, is
    // left to the writes.
    if (!arena_last_chunk_holds(budget->arena, array))
        return true;
    uint64_t needed = budget->whole ? budget->all : taken;
    uint64_t array_end = storage_arena_bytes(budget->m, budget->n, budget->o, taken);
    uint64_t stop = 0;
    for (uint64_t done = 0; done < bytes;) {
        uint64_t unwritten = bytes - done;
        if (!check_memory(budget, taken, unwritten, needed, array + bytes, unwritten, &stop))
            return false;
        uint64_t part = stop - (array_end - unwritten);
        if (part > unwritten)
            part = unwritten;
        if (platform_fill_pages(array + done, static_cast<size_t>(part)) == pages_short_of_memory)
            return false;
        done += part;
    }
    budget->row_stop = INT32_MAX;
    if (stop < array_end || budget->array_stop < taken)
        budget->array_stop = taken;
    return true;
}
