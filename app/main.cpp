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

// Returns status, or 1 when standard output failed, once everything
// written is out and a key has been pressed.
static int end_run(int status) {
    bool written = check_output();
    wait_for_key();
    return written ? status : 1;
}

int main() {
    char nameoffile[path_capacity];
    write_introduction();
    build_input_path("TENZOR.TXT", nameoffile);

    FILE* input = nullptr;
    InputOpenStatus opened = platform_open_input(nameoffile, &input);
    if (opened != input_open_ok) {
        if (opened == input_open_unreadable)
            write_read_fault();
        else if (opened == input_open_no_memory)
            write_open_memory_fault();
        else
            write_open_fault();
        return end_run(1);
    }

    static char input_buffer[input_buffer_size];
    InputReader reader;
    input_reader_init(&reader, input, input_buffer, sizeof input_buffer, platform_crlf_text);

    // Load: the dimensions, the storage, the elements.  A file too short
    // for its order, or an order beyond the memory this process can get,
    // is answered before anything is allocated.  A stream, whose length is
    // not known, takes its storage array by array as far as its elements
    // go, and as far as the memory goes.
    int32_t m = 0, n = 0, o = 0;
    InputFault fault = {};
    bool loaded = read_dimensions(&reader, &m, &n, &o, &fault);
    uint64_t file_size = 0;
    bool sized = loaded && platform_file_size(input, &file_size);
    if (sized && file_too_short(file_size, &reader, m, n, o)) {
        find_short_file_fault(&reader, element_count(m, n, o), &fault);
        loaded = false;
    }
    bool enough_memory = true;
    uint64_t arrays_allowed = UINT64_MAX;
    if (loaded) {
        uint64_t available = platform_available_memory();
        if (sized)
            enough_memory = storage_fits(storage_bytes(m, n, o), available);
        else
            arrays_allowed = arrays_within(m, n, o, available);
        loaded = enough_memory;
    }
    Tensor T = nullptr;
    int32_t middles = 0;
    if (loaded) {
        LoadStatus status = load_tensor(&reader, m, n, o, arrays_allowed, &T, &middles, &fault);
        enough_memory = status != load_no_memory;
        loaded = status == load_ok;
    }

    if (loaded) {
        write_header(m, n, o);
        platform_enlarge_output_pipe();
        print_tensor(static_cast<uint32_t>(m), static_cast<uint32_t>(n), static_cast<uint32_t>(o),
                     T);
    }

    // Release: the rows and then the middle array of each i, then the top.
    release_tensor(T, n, middles);

    if (!enough_memory)
        write_memory_fault(m, n, o);
    else if (!loaded)
        write_input_fault(&fault, m, n, o);
    return end_run(loaded ? 0 : 1);
}
