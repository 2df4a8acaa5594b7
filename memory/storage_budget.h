// The memory the tensor's storage may take, checked against what the system
// has free before the storage is taken and again while it grows, so that a
// tensor that does not fit is refused with a message instead of the process
// being stopped by the system for want of memory.
//
// The load takes the storage's arrays in their order, asking before each
// one (budget_allows_array); hands over each array of addresses it has
// taken (budget_hold_pointers), whose pages a large one has filled at once;
// and reads each row only as far as budget_row_end says before having the
// memory checked again (budget_check_in_row).  So the memory is checked at
// least once for every sixteenth of the storage and every 32 MiB that the
// load fills, wherever in the storage that falls, and the pages filled
// ahead of the load (page_filler.h) go no further than the last check
// allowed.
//
// A check that finds the rest of the storage no longer fits, once the load
// has taken some of it, waits a random time of up to a second, checking
// again meanwhile, before it gives up: of several runs that take the same
// memory and all find it short at once, one gives up first, and the others
// find room in what it gives back.
#ifndef TENZOR_MEMORY_STORAGE_BUDGET_H
#define TENZOR_MEMORY_STORAGE_BUDGET_H

#include "platform/memory_figures.h"

#include <cstdint>

// Returns what the system tells now of the memory the process can still get.
typedef MemoryFigures (*MemoryQuery)();

struct Arena;

// What a run fills besides the storage and its buffers from the first check
// of the storage to its end, measured rather than counted: the page
// filler's stack, the system's own memory for the process's pages, and the
// memory the system charges ahead on each processor the process runs on.
constexpr uint64_t budget_fixed_overhead_bytes = 512 * 1024;

// The arrays of addresses of more bytes than this have their pages filled
// at once when the load takes them; smaller ones count as filled from then
// on, as they are soon after.
constexpr uint64_t pointers_filled_at_once_min = 256 * 1024;

struct StorageBudget {
    Arena* arena; // told by the checks what to expect and to fill ahead: the program's
    MemoryQuery available;
    MemoryFigures overhead; // what the run takes besides the storage, from the first check on
    int32_t m, n, o;
    bool whole;          // the whole storage or none (a file of known size); else as much as fits
    bool checked;        // the memory was checked once
    uint64_t all;        // arrays of the whole storage
    uint64_t mappable;   // what the process could map at the first check
    uint64_t step;       // the most bytes the storage grows between two checks
    uint64_t array_stop; // the array before which the memory is checked again
    int32_t row_stop;    // of the row last taken, the element before which it is checked again
    uint64_t fill_array_bytes; // that most arrays take in the arena, for which pages are filled
    uint64_t random_state;     // of the waits of budget_check_in_row and the others
};

// Sets budget up for the storage of m x n x o, whole or as far as it fits,
// with available telling the memory free and overhead what the run takes
// besides the storage from the first check to its end.  Checks nothing yet.
void budget_init(StorageBudget* budget, int32_t m, int32_t n, int32_t o, bool whole,
                 MemoryQuery available, MemoryFigures overhead);

// Returns whether the memory is due to be checked before the load takes
// the array numbered index, from 0, in the order of the storage.  An array
// taken without a check lies wholly within what the last check allowed.
inline bool budget_check_due(const StorageBudget* budget, uint64_t index) {
    return index >= budget->array_stop;
}

// Returns whether the load may take the array numbered index, all those
// before it taken and written, the memory checked now: false when the rest
// of the storage no longer fits (the next array, where it need not be
// whole).  A row taken after this check is written only as far as
// budget_row_end says.
bool budget_check_array(StorageBudget* budget, uint64_t index);

// Returns whether the load may take the array numbered index, checking the
// memory first where that is due.
inline bool budget_allows_array(StorageBudget* budget, uint64_t index) {
    return !budget_check_due(budget, index) || budget_check_array(budget, index);
}

// Returns budget_hold_pointers' answer for a large array.
bool budget_fill_pointers(StorageBudget* budget, uint64_t taken, char* array, uint64_t bytes);

// Returns true once the array of addresses of bytes at array, the last of
// the taken arrays of the storage, may be written as the load goes on: a
// large one has its pages filled now, a part at a time, the memory checked
// before each part; false when the memory runs out first.
inline bool budget_hold_pointers(StorageBudget* budget, uint64_t taken, void* array,
                                 uint64_t bytes) {
    return bytes <= pointers_filled_at_once_min ||
           budget_fill_pointers(budget, taken, static_cast<char*>(array), bytes);
}

// Returns how many of the o elements of the row last taken, after a check,
// the load may write before the memory is checked again.
inline int32_t budget_row_end(const StorageBudget* budget, int32_t o) {
    return o < budget->row_stop ? o : budget->row_stop;
}

// Returns true with the memory checked again where the load has written
// the first k elements of row, the last of the taken arrays of the storage,
// and budget_row_end telling how far it may write now; false when the rest
// of the storage no longer fits.
bool budget_check_in_row(StorageBudget* budget, uint64_t taken, double* row, int32_t k);

#endif
