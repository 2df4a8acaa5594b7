#include "tensor/tensor_size.h"

// The allocator's bookkeeping and alignment for one array, reckoned high.
static const uint64_t array_overhead = 16;
static const uint64_t array_alignment = 16;

uint64_t element_count(int32_t m, int32_t n, int32_t o) {
    // Each factor is below 2^31, so two of them fit 62 bits; the third may not.
    uint64_t rows = static_cast<uint64_t>(m) * static_cast<uint64_t>(n);
    uint64_t count;
    if (__builtin_mul_overflow(rows, static_cast<uint64_t>(o), &count))
        return UINT64_MAX;
    return count;
}

// Returns what one array of bytes costs, or UINT64_MAX on overflow.
static uint64_t array_cost(uint64_t bytes) {
    uint64_t cost;
    if (__builtin_add_overflow(bytes, array_overhead + array_alignment - 1, &cost))
        return UINT64_MAX;
    return cost / array_alignment * array_alignment;
}

// Returns a * b + c, or UINT64_MAX on overflow.
static uint64_t multiply_add(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t product, sum;
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
        return UINT64_MAX;
    return sum;
}

uint64_t storage_bytes(int32_t m, int32_t n, int32_t o) {
    uint64_t um = static_cast<uint64_t>(m);
    uint64_t un = static_cast<uint64_t>(n);
    uint64_t uo = static_cast<uint64_t>(o);
    uint64_t pointer = sizeof(double*);

    uint64_t top = array_cost(um * pointer);
    uint64_t middles = multiply_add(um, array_cost(un * pointer), top);
    uint64_t row = array_cost(multiply_add(uo, sizeof(double), 0));
    return multiply_add(um * un, row, middles);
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
