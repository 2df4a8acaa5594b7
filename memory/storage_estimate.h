// What the storage of a tensor of m x n x o costs in the arena, computed
// without taking any memory and without overflow: the storage is the top
// array of m addresses, then for each i the middle array of n addresses
// followed by its n rows of o doubles, each array taken in that order.
#ifndef TENZOR_MEMORY_STORAGE_ESTIMATE_H
#define TENZOR_MEMORY_STORAGE_ESTIMATE_H

#include "platform/memory_figures.h"

#include <cstdint>

// Returns 1 + m + m * n, the number of arrays of the storage of m x n x o.
uint64_t storage_arrays(int32_t m, int32_t n);

// Returns the bytes the first arrays arrays of the storage of m x n x o
// take in the arena, with those that align them: what the load tells the
// arena to expect of them.  UINT64_MAX when that passes 64 bits.
uint64_t storage_arena_bytes(int32_t m, int32_t n, int32_t o, uint64_t arrays);

// Returns an estimate, a little high, of what the first arrays arrays of
// the storage of m x n x o take from the system once written, placed as
// the arena places them when it expects storage_arena_bytes, the last
// unwritten bytes of the last of them not yet written: the pages they
// fill with the system's tables of those pages, and the chunks mapped.
// UINT64_MAX in both figures when that is more than 64 bits can say.
MemoryFigures storage_cost(int32_t m, int32_t n, int32_t o, uint64_t arrays, uint64_t unwritten);

// Returns whether memory of cost fits within available, figure by figure:
// never when a figure of the cost is more than 64 bits can say, even where
// what is available is not known (UINT64_MAX).
bool memory_fits(MemoryFigures cost, MemoryFigures available);

// Returns how many of the arrays of the storage of m x n x o, in the order
// they are taken, fit within available by the estimate of storage_cost.
uint64_t arrays_within(int32_t m, int32_t n, int32_t o, MemoryFigures available);

// Returns how many of the arrays of the storage of m x n x o, in the order
// they are taken, storage_arena_bytes counts within bytes.
uint64_t arrays_within_bytes(int32_t m, int32_t n, int32_t o, uint64_t bytes);

#endif
