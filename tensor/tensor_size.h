// What a tensor of a declared order costs, computed without overflow, and
// whether a file is long enough to hold it.
#ifndef TENZOR_TENSOR_TENSOR_SIZE_H
#define TENZOR_TENSOR_TENSOR_SIZE_H

#include "arena/arena.h"

#include <cstdint>

// Returns m * n * o, each in [0, 2147483647], or UINT64_MAX when the product
// passes 64 bits.
uint64_t element_count(int32_t m, int32_t n, int32_t o);

// Returns 1 + m + m * n, the number of arrays of the storage of m x n x o.
uint64_t storage_arrays(int32_t m, int32_t n);

// Returns the bytes the first arrays arrays of the storage of m x n x o
// take in the arena (arena/arena.h), taken in the order they are
// allocated (the top array, then each middle array followed by its rows):
// what the load plans for them.  UINT64_MAX when that passes 64 bits.
uint64_t storage_plan_bytes(int32_t m, int32_t n, int32_t o, uint64_t arrays);

// Returns an estimate, a little high, of what the first arrays arrays of
// the storage of m x n x o take from the system once filled, planned as
// storage_plan_bytes says; UINT64_MAX in both figures when that is more
// than 64 bits can say.
MemoryFigures storage_cost(int32_t m, int32_t n, int32_t o, uint64_t arrays);

// Returns whether memory of cost fits within available, figure by figure:
// never when a figure of the cost is more than 64 bits can say, even where
// what is available is not known (UINT64_MAX).
bool memory_fits(MemoryFigures cost, MemoryFigures available);

// Returns how many of the arrays of the storage of m x n x o, in the order
// they are allocated, fit within available by the estimate of
// storage_cost.
uint64_t arrays_within(int32_t m, int32_t n, int32_t o, MemoryFigures available);

// Returns how many of the arrays of the storage of m x n x o, in the order
// they are allocated, storage_plan_bytes counts within bytes.
uint64_t arrays_planned_within(int32_t m, int32_t n, int32_t o, uint64_t bytes);

// Returns whether a file with remaining bytes left can hold count more
// elements: each takes at least one byte, and all but the last at least
// one more to part it from the next.
bool file_can_hold(uint64_t count, uint64_t remaining);

#endif
