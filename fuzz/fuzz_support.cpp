#include "fuzz/fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// The count of inputs, in memory of the process alone until
// TENZOR_FUZZ_RUNS_DIR gives it a file.
static uint64_t own_runs = 0;
static uint64_t* runs = nullptr;

// The most bytes of a failing input the report shows; libFuzzer saves the
// whole of it anyway.
static const size_t shown_bytes_max = 256;

// Returns the count in a file of TENZOR_FUZZ_RUNS_DIR mapped into memory,
// or the process's own when there is no such folder; aborts when the file
// cannot be made.
static uint64_t* open_runs() {
    const char* folder = getenv("TENZOR_FUZZ_RUNS_DIR");
    if (folder == nullptr || *folder == '\0')
        return &own_runs;
    char path[4096];
    int length = snprintf(path, sizeof path, "%s/runs.%ld", folder, static_cast<long>(getpid()));
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        abort();
    int file = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || ftruncate(file, sizeof(uint64_t)) != 0)
        abort();
    void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    if (mapped == MAP_FAILED)
        abort();
    return static_cast<uint64_t*>(mapped);
}

void fuzz_count_run() {
    if (runs == nullptr)
        runs = open_runs();
    ++*runs;
}

// Variadic as printf is, and checked as printf is by the format attribute.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void fuzz_fail(const uint8_t* data, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fprintf(stderr, "\ninput, %zu bytes: \"", size);
    for (size_t i = 0; i < size && i < shown_bytes_max; ++i) {
        unsigned byte = data[i];
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            fputc(static_cast<int>(byte), stderr);
        else
            fprintf(stderr, "\\x%02X", byte);
    }
    fprintf(stderr, size > shown_bytes_max ? "\"...\n" : "\"\n");
    abort();
}
