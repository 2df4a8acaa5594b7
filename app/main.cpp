// tenzor: reads the tensor T from inputs/TENZOR.TXT beside the program and
// prints it block by block.
#include "app/build_input_path.h"
#include "app/end_run.h"
#include "app/messages.h"
#include "platform/platform.h"
#include "tensor/input_reader.h"
#include "tensor/input_text.h"
#include "tensor/numtext/numtext.h"
#include "tensor/print_tensor.h"
#include "tensor/tensor.h"
#include "tensor/tensor_storage.h"

#include <cstdint>
#include <cstdio>

// The file's text is read through a buffer of about a mebibyte, which
// takes numbers of up to a mebibyte less one byte; a file in UTF-16 is
// decoded into it from a buffer of its units.
static const size_t input_buffer_size = input_buffer_for(1024 * 1024 - 1);
static const size_t input_units_size = 256 * 1024;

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

    static unsigned char input_units[input_units_size];
    static char input_buffer[input_buffer_size];
    const ScanRoutines* scan = chosen_scan_routines();
    InputText text;
    input_text_init(&text, input, scan, platform_crlf_text, input_units, sizeof input_units);
    InputReader reader;
    input_reader_init(&reader, &text, input_buffer, sizeof input_buffer, scan);

    // Load: the dimensions, the storage, the elements.
    int32_t m = 0, n = 0, o = 0;
    InputFault fault = {};
    Tensor T = nullptr;
    StorageExtent extent = {0, 0};
    LoadStatus loaded = load_input_fault;
    if (read_dimensions(&reader, &m, &n, &o, &fault)) {
        InputSize size = {false, 0};
        size.known = platform_file_size(input, &size.bytes);
        loaded = load_tensor(&reader, m, n, o, size, platform_available_memory,
                             run_overhead(platform_output_pipe_bytes()), &T, &extent, &fault);
    }

    if (loaded == load_ok) {
        write_header(m, n, o);
        platform_enlarge_output_pipe();
        BlockOutput output = {platform_write_output, platform_crlf_text};
        print_tensor(static_cast<uint32_t>(m), static_cast<uint32_t>(n), static_cast<uint32_t>(o),
                     T, output);
    }

    release_tensor(T, n, extent);

    if (loaded == load_no_memory)
        write_memory_fault(m, n, o);
    else if (loaded == load_input_fault)
        write_input_fault(&fault, m, n, o);
    return end_run(loaded == load_ok ? 0 : 1);
}
