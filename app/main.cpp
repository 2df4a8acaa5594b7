// tenzor: reads the tensor T from inputs/TENZOR.TXT beside the program and
// prints it block by block.
#include "app/build_input_path.h"
#include "app/messages.h"
#include "app/wait_for_key.h"
#include "platform/platform.h"
#include "tensor/input_reader.h"
#include "tensor/tensor.h"
#include "tensor/tensor_size.h"
#include "tensor/tensor_storage.h"

#include <cstdint>
#include <cstdio>

// The file is read through a buffer of about a mebibyte, which takes
// numbers of up to a mebibyte less one byte.
static const size_t input_buffer_size = input_buffer_for(1024 * 1024 - 1);

// Returns whether a file of file_size bytes, of which the reader has read
// past the dimensions, is too short for the elements of m x n x o.
static bool file_too_short(uint64_t file_size, const InputReader* reader, int32_t m, int32_t n,
                           int32_t o) {
    uint64_t offset = input_offset(reader);
    return file_size >= offset && !file_can_hold(element_count(m, n, o), file_size - offset);
}

// Returns load_ok with *arrays_allowed the arrays the storage of m x n x o
// may take, load_input_fault with *fault for a file too short for its
// elements, or load_no_memory for an order beyond the memory this process
// can get: all of it answered before anything is allocated.  A stream,
// whose length is not known, takes its storage array by array as far as
// its elements go, and as far as the memory goes.
static LoadStatus check_storage(FILE* input, InputReader* reader, int32_t m, int32_t n, int32_t o,
                                uint64_t* arrays_allowed, InputFault* fault) {
    *arrays_allowed = UINT64_MAX;
    uint64_t file_size = 0;
    if (!platform_file_size(input, &file_size)) {
        *arrays_allowed = arrays_within(m, n, o, platform_available_memory());
        return load_ok;
    }
    if (file_too_short(file_size, reader, m, n, o)) {
        find_short_file_fault(reader, element_count(m, n, o), fault);
        return load_input_fault;
    }
    if (!storage_fits(storage_bytes(m, n, o), platform_available_memory()))
        return load_no_memory;
    return load_ok;
}

int main() {
    char nameoffile[path_capacity];
    write_introduction();
    build_input_path("TENZOR.TXT", nameoffile);

    FILE* input = nullptr;
    InputOpenStatus opened = platform_open_input(nameoffile, &input);
    if (opened != input_open_ok) {
        write_open_fault(opened);
        return end_run(1);
    }

    static char input_buffer[input_buffer_size];
    InputReader reader;
    input_reader_init(&reader, input, input_buffer, sizeof input_buffer, platform_crlf_text);

    // Load: the dimensions, the storage, the elements.
    int32_t m = 0, n = 0, o = 0;
    InputFault fault = {};
    uint64_t arrays_allowed = UINT64_MAX;
    LoadStatus loaded = load_input_fault;
    if (read_dimensions(&reader, &m, &n, &o, &fault))
        loaded = check_storage(input, &reader, m, n, o, &arrays_allowed, &fault);
    Tensor T = nullptr;
    int32_t middles = 0;
    if (loaded == load_ok)
        loaded = load_tensor(&reader, m, n, o, arrays_allowed, &T, &middles, &fault);

    if (loaded == load_ok) {
        write_header(m, n, o);
        platform_enlarge_output_pipe();
        print_tensor(static_cast<uint32_t>(m), static_cast<uint32_t>(n), static_cast<uint32_t>(o),
                     T);
    }

    // Release: the rows and then the middle array of each i, then the top.
    release_tensor(T, n, middles);

    if (loaded == load_no_memory)
        write_memory_fault(m, n, o);
    else if (loaded == load_input_fault)
        write_input_fault(&fault, m, n, o);
    return end_run(loaded == load_ok ? 0 : 1);
}
