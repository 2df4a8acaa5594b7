// The printing of the tensor's blocks.
#ifndef TENZOR_TENSOR_PRINT_TENSOR_H
#define TENZOR_TENSOR_PRINT_TENSOR_H

#include "tensor/tensor.h"

#include <cstddef>
#include <cstdint>

// Where the printer sends the text of the blocks, and how it ends their
// lines: the caller's, so that the printer knows no platform.
struct BlockOutput {
    // Returns true once the length bytes are written as they are, after
    // everything written before, or false when the output has failed.
    bool (*write)(const char* bytes, size_t length);
    bool crlf_lines; // lines end in CR LF, as Windows' text ends them, else in LF
};

// The bytes of the buffer in which print_tensor gathers the blocks' text
// before it hands them to the output: a mebibyte, in a sixteenth of the
// writes 64 KiB would take, as into a pipe each write may wake the reader
// and put the program to sleep.
constexpr size_t print_buffer_size = 1024 * 1024;

// Writes the blocks of T through output, one per first index, each value
// in the "%12.6f" layout and each line ending as output's lines end.
// Stops writing once output's write fails.
void print_tensor(uint32_t m, uint32_t n, uint32_t o, Tensor T, BlockOutput output);

#endif
