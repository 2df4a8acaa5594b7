// tenzor: reads the tensor T from inputs/TENZOR.TXT beside the program and
// prints it block by block.
#include "app/build_input_path.h"
#include "app/messages.h"
#include "app/wait_for_key.h"
#include "platform/platform.h"
#include "tensor/input_reader.h"
#include "tensor/tensor.h"
#include "tensor/tensor_size.h"

#include <cstdint>
#include <cstdio>
#include <new>

// The file is read through this many bytes at a time.
static const size_t input_buffer_size = 1024 * 1024;

// Returns whether the file, of which the reader has read past the
// dimensions, is known to be too short for the elements of m x n x o.
static bool file_too_short(FILE* input, const InputReader* reader, int32_t m, int32_t n,
                           int32_t o) {
    uint64_t file_size;
    uint64_t offset = input_offset(reader);
    return platform_file_size(input, &file_size) && file_size >= offset &&
           !file_can_hold(element_count(m, n, o), file_size - offset);
}

// Returns whether the storage of m x n x o may fit the machine's memory.
static bool storage_fits_memory(int32_t m, int32_t n, int32_t o) {
    uint64_t physical = platform_physical_memory();
    return physical == 0 || storage_bytes(m, n, o) <= physical;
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
        else
            write_open_fault();
        return end_run(1);
    }

    static char input_buffer[input_buffer_size];
    InputReader reader;
    input_reader_init(&reader, input, input_buffer, sizeof input_buffer, platform_crlf_text);

    // Load: the dimensions, the storage, the elements.  A file too short
    // for its order, or an order beyond the machine's memory, is answered
    // before anything is allocated.
    int32_t m = 0, n = 0, o = 0;
    int32_t i, j, k;
    InputFault fault = {};
    bool loaded = read_dimensions(&reader, &m, &n, &o, &fault);
    if (loaded && file_too_short(input, &reader, m, n, o)) {
        find_short_file_fault(&reader, element_count(m, n, o), &fault);
        loaded = false;
    }
    bool enough_memory = !loaded || storage_fits_memory(m, n, o);
    loaded = loaded && enough_memory;
    Tensor T = nullptr;
    int32_t middles = 0; // the middle arrays obtained, each with its n rows or nulls
    if (loaded) {
        T = new (std::nothrow) double**[static_cast<size_t>(m)];
        enough_memory = T != nullptr;
        for (i = 0; enough_memory && i < m; i++) {
            T[i] = new (std::nothrow) double*[static_cast<size_t>(n)];
            enough_memory = T[i] != nullptr;
            if (!enough_memory)
                break;
            middles = i + 1;
            for (j = 0; j < n; j++)
                T[i][j] = nullptr;
            for (j = 0; enough_memory && j < n; j++) {
                T[i][j] = new (std::nothrow) double[static_cast<size_t>(o)];
                enough_memory = T[i][j] != nullptr;
            }
        }
        loaded = enough_memory;
        for (i = 0; loaded && i < m; i++)
            for (j = 0; loaded && j < n; j++) {
                double* row = T[i][j];
                for (k = 0; loaded && k < o; k++)
                    loaded = read_element(&reader, &row[k], &fault);
            }
    }

    if (loaded) {
        write_header(m, n, o);
        platform_enlarge_output_pipe();
        print_tensor(static_cast<uint32_t>(m), static_cast<uint32_t>(n), static_cast<uint32_t>(o),
                     T);
    }

    // Release: the rows and then the middle array of each i, then the top.
    for (i = 0; i < middles; i++) {
        for (j = 0; j < n; j++)
            delete[] T[i][j];
        delete[] T[i];
    }
    delete[] T;

    if (!enough_memory)
        write_memory_fault(m, n, o);
    else if (!loaded)
        write_input_fault(&fault, m, n, o);
    return end_run(loaded ? 0 : 1);
}
