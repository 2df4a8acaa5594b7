// What a tensor of a declared order costs, computed without overflow.
#ifndef TENZOR_TENSOR_TENSOR_SIZE_H
#define TENZOR_TENSOR_TENSOR_SIZE_H

#include <cstdint>

// Returns m * n * o, each in [0, 2147483647]; the product always fits.
uint64_t element_count(int32_t m, int32_t n, int32_t o);

// Returns an estimate of the bytes the 1 + m + m * n arrays of the storage
// take from the allocator, its bookkeeping included, or UINT64_MAX when
// that is more than 64 bits can say.
uint64_t storage_bytes(int32_t m, int32_t n, int32_t o);

// Returns whether a file with remaining bytes left can hold count more
// elements: each takes at least one byte, and all but the last at least
// one more to part it from the next.
bool file_can_hold(uint64_t count, uint64_t remaining);

#endif
