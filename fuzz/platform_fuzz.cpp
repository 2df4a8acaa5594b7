// The platform services for the fuzz target (but the pages of memory the
// arena maps and the worker thread, which are Linux's own): a fixed
// executable path, the fuzz input as the file, a small available memory, a
// clock that runs fast and no key to wait for.
// An input of odd length is a file whose size cannot be learned, as with a
// pipe, so that both ways of sizing the storage get fuzzed.
#include "fuzz/platform_fuzz.h"

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

const PathStyle platform_path_style = {'/', false};

const bool platform_crlf_text = false;

static const char fuzz_executable_path[] = "/fuzz/bin/tenzor";
const char fuzz_input_path[] = "/fuzz/bin/inputs/TENZOR.TXT";

// The input of the current run and the file made of it.
static const uint8_t* input_data = nullptr;
static size_t input_size = 0;
static FILE* input_file = nullptr;

// Stands in for the bytes of an empty input, which may come without any.
static char no_bytes[1];

void fuzz_set_input(const uint8_t* data, size_t size) {
    input_data = data;
    input_size = size;
}

void fuzz_close_input() {
    if (input_file != nullptr)
        fclose(input_file);
    input_file = nullptr;
}

ExecutablePathStatus platform_executable_path(char* out, size_t capacity) {
    if (capacity == 0)
        return executable_path_too_long;
    out[0] = '\0';
    if (sizeof fuzz_executable_path > capacity)
        return executable_path_too_long;
    memcpy(out, fuzz_executable_path, sizeof fuzz_executable_path);
    return executable_path_ok;
}

InputOpenStatus platform_open_input(const char* path, FILE** file) {
    // Any other path means the program built its input path wrongly.
    if (strcmp(path, fuzz_input_path) != 0)
        abort();
    fuzz_close_input();
    // The FILE only reads, so the fuzzer's bytes are never written to.
    void* bytes = input_size == 0 ? static_cast<void*>(no_bytes)
                                  : const_cast<void*>(static_cast<const void*>(input_data));
    input_file = fmemopen(bytes, input_size, "r");
    *file = input_file;
    return input_file != nullptr ? input_open_ok : input_open_failed;
}

bool platform_file_size(FILE* file, uint64_t* size) {
    if (file == nullptr || file != input_file || input_size % 2 != 0)
        return false;
    *size = input_size;
    return true;
}

bool platform_write_output(const char* bytes, size_t length) {
    return !ferror(stdout) && fwrite(bytes, 1, length, stdout) == length;
}

MemoryFigures platform_available_memory() {
    MemoryFigures available = {fuzz_available_memory, fuzz_mappable_memory};
    return available;
}

void platform_enlarge_output_pipe() {}

size_t platform_output_pipe_bytes() {
    return 0;
}

void platform_read_key() {}

// The clock of a fuzz run goes on a second at each look, and sleeps take no
// time: a load that waits for memory, which here never comes, gives up at
// once.
uint64_t platform_milliseconds() {
    static uint64_t now = 0;
    return now += 1000;
}

void platform_sleep(uint32_t /*ms*/) {}

uint64_t platform_random_seed() {
    return 1;
}
