// storage_check: weighs the program's estimate of a tensor's storage
// against what the storage really takes from the system.
//
//     storage_check M N O
//
// Allocates the 1 + M + M*N arrays in the load's order, planned as the
// load plans them, writes every element, and prints one line: the
// estimate of the memory the storage fills and the growth of what the
// process fills, then the estimate of what it maps and the growth of what
// the process maps (tests/limits/process_memory.h), all in bytes.
#include "tensor/tensor.h"
#include "tensor/tensor_size.h"
#include "tests/limits/process_memory.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

// Returns true with *value the dimension text says, from 0 to 2147483647.
static bool parse_dimension(const char* text, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    long long number = strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || number < 0 || number > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(number);
    return true;
}

// Returns 0 after printing the four figures, 1 when the arguments are
// wrong or the storage cannot be had.
int main(int argc, char** argv) {
    int32_t m = 0, n = 0, o = 0;
    if (argc != 4 || !parse_dimension(argv[1], &m) || !parse_dimension(argv[2], &n) ||
        !parse_dimension(argv[3], &o)) {
        fprintf(stderr, "usage: storage_check M N O\n");
        return 1;
    }
    uint64_t resident_before = process_resident_bytes();
    uint64_t mapped_before = process_mapped_bytes();
    uint64_t all = storage_arrays(m, n);
    arena_plan(&program_arena, storage_plan_bytes(m, n, o, all));
    Tensor T = new (std::nothrow) double**[static_cast<size_t>(m)];
    bool allocated = T != nullptr;
    int32_t middles = 0;
    for (int32_t i = 0; allocated && i < m; i++) {
        T[i] = new (std::nothrow) double*[static_cast<size_t>(n)];
        allocated = T[i] != nullptr;
        if (!allocated)
            break;
        middles = i + 1;
        for (int32_t j = 0; j < n; j++)
            T[i][j] = nullptr;
        for (int32_t j = 0; allocated && j < n; j++) {
            T[i][j] = new (std::nothrow) double[static_cast<size_t>(o)];
            allocated = T[i][j] != nullptr;
            for (int32_t k = 0; allocated && k < o; k++)
                T[i][j][k] = i + j + k;
        }
    }
    uint64_t resident_after = process_resident_bytes();
    uint64_t mapped_after = process_mapped_bytes();

    if (allocated) {
        MemoryFigures estimate = storage_cost(m, n, o, all);
        printf("%llu %llu %llu %llu\n", static_cast<unsigned long long>(estimate.resident),
               static_cast<unsigned long long>(resident_after - resident_before),
               static_cast<unsigned long long>(estimate.mapped),
               static_cast<unsigned long long>(mapped_after - mapped_before));
    } else {
        fprintf(stderr, "storage_check: no memory for %dx%dx%d\n", m, n, o);
    }
    for (int32_t i = 0; i < middles; i++) {
        for (int32_t j = 0; j < n; j++)
            delete[] T[i][j];
        delete[] T[i];
    }
    delete[] T;
    return allocated ? 0 : 1;
}
