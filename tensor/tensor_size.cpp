#include "tensor/tensor_size.h"

uint64_t element_count(int32_t m, int32_t n, int32_t o) {
    // Each factor is below 2^31, so two of them fit 62 bits; the third may not.
    uint64_t rows = static_cast<uint64_t>(m) * static_cast<uint64_t>(n);
    uint64_t count;
    if (__builtin_mul_overflow(rows, static_cast<uint64_t>(o), &count))
        return UINT64_MAX;
    return count;
}

bool file_can_hold(uint64_t count, uint64_t remaining) {
    if (count == 0)
        return true;
    return (remaining + 1) / 2 >= count;
}
