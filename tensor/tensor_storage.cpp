#include "tensor/tensor_storage.h"

#include <new>

// Returns load_ok with the o elements of row read from reader, or
// load_input_fault with *fault telling why one is missing.
static LoadStatus read_row(InputReader* reader, double* row, int32_t o, InputFault* fault) {
    for (int32_t k = 0; k < o; k++)
        if (!read_element(reader, &row[k], fault))
            return load_input_fault;
    return load_ok;
}

LoadStatus load_tensor(InputReader* reader, int32_t m, int32_t n, int32_t o,
                       uint64_t arrays_allowed, Tensor* T, int32_t* middles, InputFault* fault) {
    *T = nullptr;
    *middles = 0;
    uint64_t arrays = 0;
    if (arrays++ == arrays_allowed)
        return load_no_memory;
    Tensor top = new (std::nothrow) double**[static_cast<size_t>(m)];
    if (top == nullptr)
        return load_no_memory;
    *T = top;
    for (int32_t i = 0; i < m; i++) {
        if (arrays++ == arrays_allowed)
            return load_no_memory;
        double** middle = new (std::nothrow) double*[static_cast<size_t>(n)];
        if (middle == nullptr)
            return load_no_memory;
        top[i] = middle;
        *middles = i + 1;
        for (int32_t j = 0; j < n; j++)
            middle[j] = nullptr;
        for (int32_t j = 0; j < n; j++) {
            if (arrays++ == arrays_allowed)
                return load_no_memory;
            middle[j] = new (std::nothrow) double[static_cast<size_t>(o)];
            if (middle[j] == nullptr)
                return load_no_memory;
            if (read_row(reader, middle[j], o, fault) != load_ok)
                return load_input_fault;
        }
    }
    return load_ok;
}

void release_tensor(Tensor T, int32_t n, int32_t middles) {
    for (int32_t i = 0; i < middles; i++) {
        for (int32_t j = 0; j < n; j++)
            delete[] T[i][j];
        delete[] T[i];
    }
    delete[] T;
}
