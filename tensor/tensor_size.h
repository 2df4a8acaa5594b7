// How many elements a tensor of a declared order has, and whether a file is
// long enough to hold them, computed without overflow.
#ifndef TENZOR_TENSOR_TENSOR_SIZE_H
#define TENZOR_TENSOR_TENSOR_SIZE_H

#include <cstdint>

// Returns m * n * o, each in [0, 2147483647], or UINT64_MAX when the product
// passes 64 bits.
uint64_t element_count(int32_t m, int32_t n, int32_t o);

// Returns whether a file with remaining bytes left can hold count more
// elements: each takes at least one byte, and all but the last at least
// one more to part it from the next.
bool file_can_hold(uint64_t count, uint64_t remaining);

#endif
