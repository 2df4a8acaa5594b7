// storage_check: weighs the program's estimate of a tensor's storage
// against what the storage really takes with the allocator of this build.
//
//     storage_check M N O
//
// Allocates the 1 + M + M*N arrays in the program's order, writes every
// element, and prints one line: the estimate storage_bytes gives and the
// growth of the memory the process holds (bench/process_memory.h), both in
// bytes.
#include "bench/process_memory.h"
#include "tensor/tensor.h"
#include "tensor/tensor_size.h"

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

// Returns 0 after printing the two figures, 1 when the arguments are wrong
// or the storage cannot be had.
int main(int argc, char** argv) {
    int32_t m = 0, n = 0, o = 0;
    if (argc != 4 || !parse_dimension(argv[1], &m) || !parse_dimension(argv[2], &n) ||
        !parse_dimension(argv[3], &o)) {
        fprintf(stderr, "usage: storage_check M N O\n");
        return 1;
    }
    uint64_t before = process_memory_bytes();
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
        }
    }
    for (int32_t i = 0; allocated && i < m; i++)
        for (int32_t j = 0; j < n; j++)
            for (int32_t k = 0; k < o; k++)
                T[i][j][k] = i + j + k;
    uint64_t after = process_memory_bytes();

    if (allocated)
        printf("%llu %llu\n", static_cast<unsigned long long>(storage_bytes(m, n, o)),
               static_cast<unsigned long long>(after - before));
    else
        fprintf(stderr, "storage_check: no memory for %dx%dx%d\n", m, n, o);
    for (int32_t i = 0; i < middles; i++) {
        for (int32_t j = 0; j < n; j++)
            delete[] T[i][j];
        delete[] T[i];
    }
    delete[] T;
    return allocated ? 0 : 1;
}
