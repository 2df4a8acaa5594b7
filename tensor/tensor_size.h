// What a tensor of a declared order costs, computed without overflow, and
// whether a file is long enough to hold it.
#ifndef TENZOR_TENSOR_TENSOR_SIZE_H
#define TENZOR_TENSOR_TENSOR_SIZE_H

#include <cstdint>

// Returns m * n * o, each in [0, 2147483647], or UINT64_MAX when the product
// passes 64 bits.
uint64_t element_count(int32_t m, int32_t n, int32_t o);

// Returns an estimate, a little high, of the memory the 1 + m + m * n
// arrays of the storage take from the system once filled, as the allocator
// in use spends it, with what the allocator takes for itself
// (tensor/allocator.h), or UINT64_MAX when that is more than 64 bits can
// say.
uint64_t storage_bytes(int32_t m, int32_t n, int32_t o);

// Returns whether storage of an estimate of bytes fits within available
// bytes: never when the estimate is more than 64 bits can say, even where
// what is available is not known (UINT64_MAX).
bool storage_fits(uint64_t bytes, uint64_t available);

// Returns how many of the 1 + m + m * n arrays of the storage of m x n x o,
// taken in the order they are allocated (the top array, then each middle
// array followed by its rows), fit within available bytes by the estimate
// of storage_bytes.
uint64_t arrays_within(int32_t m, int32_t n, int32_t o, uint64_t available);

// Returns whether a file with remaining bytes left can hold count more
// elements: each takes at least one byte, and all but the last at least
// one more to part it from the next.
bool file_can_hold(uint64_t count, uint64_t remaining);

#endif
