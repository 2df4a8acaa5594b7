#include "tensor/tensor_storage.h"

#include "tensor/print_tensor.h"
#include "tensor/tensor_size.h"

#include <new>

// Returns load_ok with the o elements of row read from reader, or
// load_input_fault with *fault telling why one is missing.
static LoadStatus read_row(InputReader* reader, double* row, int32_t o, InputFault* fault) {
    for (int32_t k = 0; k < o; k++)
        if (!read_element(reader, &row[k], fault))
            return load_input_fault;
    return load_ok;
}

// Returns what read_row returns for row, the last of taken arrays of the
// storage, taken after a check of the memory, or load_no_memory when the
// memory runs out before the row is whole: the row is read as far as the
// check allowed, and the memory checked again there.
__attribute__((noinline)) static LoadStatus read_checked_row(InputReader* reader,
                                                             StorageBudget* budget, uint64_t taken,
                                                             double* row, int32_t o,
                                                             InputFault* fault) {
    for (int32_t k = 0;;) {
        for (int32_t end = budget_row_end(budget, o); k < end; k++)
            if (!read_element(reader, &row[k], fault))
                return load_input_fault;
        if (k == o)
            return load_ok;
        if (!budget_check_in_row(budget, taken, row, k))
            return load_no_memory;
    }
}

// Returns whether a file of file_size bytes, of which the reader has read
// past the dimensions, is too short for the elements of m x n x o.
static bool file_too_short(uint64_t file_size, const InputReader* reader, int32_t m, int32_t n,
                           int32_t o) {
    uint64_t left = input_characters_left(reader, file_size);
    return left != UINT64_MAX && !file_can_hold(element_count(m, n, o), left);
}

MemoryFigures run_overhead(size_t output_pipe_bytes) {
    return MemoryFigures{print_buffer_size + output_pipe_bytes + budget_fixed_overhead_bytes, 0};
}

LoadStatus load_tensor(InputReader* reader, int32_t m, int32_t n, int32_t o, InputSize size,
                       MemoryQuery available, MemoryFigures overhead, Tensor* T,
                       StorageExtent* extent, InputFault* fault) {
    *T = nullptr;
    *extent = StorageExtent{0, 0};
    if (size.known && file_too_short(size.bytes, reader, m, n, o)) {
        find_short_file_fault(reader, element_count(m, n, o), fault);
        return load_input_fault;
    }
    StorageBudget budget;
    budget_init(&budget, m, n, o, size.known, available, overhead);
    uint64_t taken = 0;
    if (!budget_allows_array(&budget, taken))
        return load_no_memory;
    Tensor top = new (std::nothrow) double**[static_cast<size_t>(m)];
    if (top == nullptr)
        return load_no_memory;
    *T = top;
    if (!budget_hold_pointers(&budget, ++taken, top, static_cast<uint64_t>(m) * sizeof(double**)))
        return load_no_memory;
    for (int32_t i = 0; i < m; i++) {
        if (!budget_allows_array(&budget, taken))
            return load_no_memory;
        double** middle = new (std::nothrow) double*[static_cast<size_t>(n)];
        if (middle == nullptr)
            return load_no_memory;
        top[i] = middle;
        *extent = StorageExtent{i + 1, 0};
        if (!budget_hold_pointers(&budget, ++taken, middle,
                                  static_cast<uint64_t>(n) * sizeof(double*)))
            return load_no_memory;
        for (int32_t j = 0; j < n; j++) {
            bool checked = budget_check_due(&budget, taken);
            if (checked && !budget_check_array(&budget, taken))
                return load_no_memory;
            middle[j] = new (std::nothrow) double[static_cast<size_t>(o)];
            if (middle[j] == nullptr)
                return load_no_memory;
            extent->last_rows = j + 1;
            taken++;
            LoadStatus read = checked
                                  ? read_checked_row(reader, &budget, taken, middle[j], o, fault)
                                  : read_row(reader, middle[j], o, fault);
            if (read != load_ok)
                return read;
        }
    }
    return load_ok;
}

void release_tensor(Tensor T, int32_t n, StorageExtent extent) {
    for (int32_t i = 0; i < extent.middles; i++) {
        int32_t rows = i + 1 < extent.middles ? n : extent.last_rows;
        for (int32_t j = 0; j < rows; j++)
            delete[] T[i][j];
        delete[] T[i];
    }
    delete[] T;
}
