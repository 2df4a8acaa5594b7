#include "fuzz/fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// The inputs this process ran.
static uint64_t runs = 0;

// The most bytes of a failing input the report shows; libFuzzer saves the
// whole of it anyway.
static const size_t shown_bytes_max = 256;

// Appends the count of inputs to the file TENZOR_FUZZ_RUNS_FILE names, if any.
static void write_run_count() {
    const char* path = getenv("TENZOR_FUZZ_RUNS_FILE");
    if (path == nullptr || *path == '\0')
        return;
    // One short line in append mode is one write, so processes that end
    // at the same time do not mix their lines.
    FILE* file = fopen(path, "a");
    if (file == nullptr)
        return;
    fprintf(file, "%llu\n", static_cast<unsigned long long>(runs));
    fclose(file);
}

void fuzz_count_run() {
    if (runs == 0 && atexit(write_run_count) != 0)
        abort();
    ++runs;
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
