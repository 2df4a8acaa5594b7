#include "tensor/tensor_size.h"

#include "tensor/allocator.h"

uint64_t element_count(int32_t m, int32_t n, int32_t o) {
    // Each factor is below 2^31, so two of them fit 62 bits; the third may not.
    uint64_t rows = static_cast<uint64_t>(m) * static_cast<uint64_t>(n);
    uint64_t count;
    if (__builtin_mul_overflow(rows, static_cast<uint64_t>(o), &count))
        return UINT64_MAX;
    return count;
}

// Returns a + b, or UINT64_MAX on overflow.
static uint64_t add(uint64_t a, uint64_t b) {
    uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return UINT64_MAX;
    return sum;
}

// Returns the estimate of storage_bytes for the top array of the storage of
// m x n x o, its first middles middle arrays and its first rows rows.
static uint64_t storage_part_bytes(int32_t m, int32_t n, int32_t o, uint64_t middles,
                                   uint64_t rows) {
    uint64_t um = static_cast<uint64_t>(m);
    uint64_t un = static_cast<uint64_t>(n);
    uint64_t uo = static_cast<uint64_t>(o);
    uint64_t pointer = sizeof(double*);

    // Below 2^31 each, m * n fits 62 bits and an array's bytes 34.
    uint64_t top = allocator_arrays_cost(1, um * pointer);
    uint64_t middle_arrays = allocator_arrays_cost(middles, un * pointer);
    uint64_t row_arrays = allocator_arrays_cost(rows, uo * sizeof(double));
    return add(add(add(top, middle_arrays), row_arrays), allocator_own_memory);
}

uint64_t storage_bytes(int32_t m, int32_t n, int32_t o) {
    uint64_t um = static_cast<uint64_t>(m);
    return storage_part_bytes(m, n, o, um, um * static_cast<uint64_t>(n));
}

// Returns the estimate of storage_bytes for the first arrays arrays of the
// storage of m x n x o in the order they are allocated.
static uint64_t first_arrays_bytes(int32_t m, int32_t n, int32_t o, uint64_t arrays) {
    if (arrays == 0)
        return 0;
    // After the top array, each middle array comes with its n rows.
    uint64_t block = 1 + static_cast<uint64_t>(n);
    uint64_t blocks = (arrays - 1) / block;
    uint64_t rest = (arrays - 1) % block;
    uint64_t middles = blocks + (rest > 0 ? 1 : 0);
    uint64_t rows = blocks * static_cast<uint64_t>(n) + (rest > 0 ? rest - 1 : 0);
    return storage_part_bytes(m, n, o, middles, rows);
}

bool storage_fits(uint64_t bytes, uint64_t available) {
    return bytes != UINT64_MAX && bytes <= available;
}

uint64_t arrays_within(int32_t m, int32_t n, int32_t o, uint64_t available) {
    uint64_t um = static_cast<uint64_t>(m);
    uint64_t all = 1 + um + um * static_cast<uint64_t>(n);
    if (storage_fits(first_arrays_bytes(m, n, o, all), available))
        return all;
    // The estimate grows with the arrays: the first low arrays fit, the
    // first high do not.
    uint64_t low = 0, high = all;
    while (high - low > 1) {
        uint64_t middle = low + (high - low) / 2;
        if (storage_fits(first_arrays_bytes(m, n, o, middle), available))
            low = middle;
        else
            high = middle;
    }
    return low;
}

bool file_can_hold(uint64_t count, uint64_t remaining) {
    if (count == 0)
        return true;
    return (remaining + 1) / 2 >= count;
}
