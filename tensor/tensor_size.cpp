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

uint64_t storage_bytes(int32_t m, int32_t n, int32_t o) {
    uint64_t um = static_cast<uint64_t>(m);
    uint64_t un = static_cast<uint64_t>(n);
    uint64_t uo = static_cast<uint64_t>(o);
    uint64_t pointer = sizeof(double*);

    // Below 2^31 each, m * n fits 62 bits and an array's bytes 34.
    uint64_t top = allocator_arrays_cost(1, um * pointer);
    uint64_t middles = allocator_arrays_cost(um, un * pointer);
    uint64_t rows = allocator_arrays_cost(um * un, uo * sizeof(double));
    return add(add(add(top, middles), rows), allocator_own_memory);
}

bool file_can_hold(uint64_t count, uint64_t remaining) {
    if (count == 0)
        return true;
    return (remaining + 1) / 2 >= count;
}

void find_short_file_fault(InputReader* reader, uint64_t count, InputFault* fault) {
    double value;
    for (uint64_t e = 0; e < count; e++)
        if (!read_element(reader, &value, fault))
            return;
    // The file held every element after all, so it changed after its size
    // was taken, or the size was wrong: either way it could not be read
    // as it was.
    fault->kind = input_fault_read_error;
    fault->line = 0;
    fault->column = 0;
    fault->text_length = 0;
    fault->text_cut = false;
}
