// tenzor: reads the tensor T from inputs/TENZOR.TXT beside the program and
// prints it block by block.
#include "app/build_input_path.h"
#include "app/fault_messages.h"
#include "app/wait_for_key.h"
#include "platform/platform.h"
#include "tensor/input_reader.h"
#include "tensor/tensor.h"
#include "tensor/tensor_size.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <new>

// The file is read through this many bytes at a time.
static const size_t input_buffer_size = 1024 * 1024;

// Returns the place of the element after the first count elements of a
// tensor of n x o, as the block labels count.
static ElementPlace place_of(uint64_t count, int32_t n, int32_t o) {
    uint64_t row_length = static_cast<uint64_t>(o);
    uint64_t block_length = static_cast<uint64_t>(n) * row_length;
    ElementPlace place = {count / block_length + 1, count % block_length / row_length + 1,
                          count % row_length + 1};
    return place;
}

// Returns true when standard output took everything written to it;
// otherwise says so on standard error and returns false.
static bool output_ok() {
    std::cout.flush();
    if (fflush(stdout) != 0 || ferror(stdout) || !std::cout.good()) {
        write_output_fault();
        return false;
    }
    return true;
}

int main() {
    char nameoffile[path_capacity];
    std::cout << "\n  Program nacita z textoveho suboru tenzor T a vypise ho"
              << " na obrazovku.\n\n";
    build_input_path("TENZOR.TXT", nameoffile);

    FILE* input = platform_open_input(nameoffile);
    if (input == nullptr) {
        std::cout << "  Subor TENZOR.TXT sa nepodarilo otvorit.\n";
        output_ok();
        wait_for_key();
        return 1;
    }

    char* input_buffer = new (std::nothrow) char[input_buffer_size];
    if (input_buffer == nullptr) {
        std::cout << "  Subor TENZOR.TXT sa nepodarilo precitat.\n";
        output_ok();
        wait_for_key();
        return 1;
    }
    InputReader reader;
    input_reader_init(&reader, input, input_buffer, input_buffer_size);

    // Load: the dimensions, the storage, the elements.
    int32_t m = 0, n = 0, o = 0;
    int32_t i, j, k;
    InputFault fault = {};
    ElementPlace place = {0, 0, 0};
    bool loaded = read_dimensions(&reader, &m, &n, &o, &fault);
    bool enough_memory = true;
    Tensor T = nullptr;
    int32_t middles = 0; // the middle arrays obtained, each with its n rows or nulls
    if (loaded) {
        uint64_t count = element_count(m, n, o);
        uint64_t file_size;
        bool sized = platform_file_size(input, &file_size);
        uint64_t offset = input_offset(&reader);
        if (sized && file_size >= offset && !file_can_hold(count, file_size - offset)) {
            // The file is too short for the tensor: find its first fault
            // without taking any storage.
            double value;
            uint64_t e = 0;
            while (e < count && read_element(&reader, &value, &fault))
                e++;
            place = place_of(e, n, o);
            if (e == count)
                fault.kind = input_fault_read_error;
            loaded = false;
        } else {
            uint64_t physical = platform_physical_memory();
            enough_memory = physical == 0 || storage_bytes(m, n, o) <= physical;
            if (enough_memory)
                T = new (std::nothrow) double**[static_cast<size_t>(m)];
            enough_memory = T != nullptr;
            for (i = 0; enough_memory && i < m; i++) {
                T[i] = new (std::nothrow) double*[static_cast<size_t>(n)];
                if (T[i] == nullptr) {
                    enough_memory = false;
                    break;
                }
                middles = i + 1;
                for (j = 0; j < n; j++)
                    T[i][j] = nullptr;
                for (j = 0; j < n; j++) {
                    T[i][j] = new (std::nothrow) double[static_cast<size_t>(o)];
                    if (T[i][j] == nullptr) {
                        enough_memory = false;
                        break;
                    }
                }
            }
            loaded = enough_memory;
            for (i = 0; loaded && i < m; i++)
                for (j = 0; loaded && j < n; j++) {
                    double* row = T[i][j];
                    for (k = 0; k < o; k++)
                        if (!read_element(&reader, &row[k], &fault)) {
                            ElementPlace here = {static_cast<uint64_t>(i) + 1,
                                                 static_cast<uint64_t>(j) + 1,
                                                 static_cast<uint64_t>(k) + 1};
                            place = here;
                            loaded = false;
                            break;
                        }
                }
        }
    }
    delete[] input_buffer;

    if (loaded) {
        std::cout << "  Z textoveho suboru bol nacitany tenzor T radu m x n x o = " << m << "x" << n
                  << "x" << o << ":\n";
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
        write_input_fault(&fault, place, m, n, o);
    bool written = output_ok();
    wait_for_key();
    return loaded && written ? 0 : 1;
}
