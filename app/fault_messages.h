// The messages of a run that cannot show the tensor.
#ifndef TENZOR_APP_FAULT_MESSAGES_H
#define TENZOR_APP_FAULT_MESSAGES_H

#include "tensor/input_reader.h"

#include <cstddef>
#include <cstdint>

// The 1-based indices of an element, as the block labels count.
struct ElementPlace {
    uint64_t i, j, k;
};

// Returns the number of bytes written to out (capacity bytes, at least 4 *
// fault_text_max + 4): text with printable ASCII as it is, every other byte
// as \xHH, and "..." after it when cut.
size_t escape_fault_text(const char* text, size_t length, bool cut, char* out, size_t capacity);

// Returns nothing; writes to standard output the message for a fault of
// the input file, with place naming the element and m, n, o the order
// where the message needs them.
void write_input_fault(const InputFault* fault, ElementPlace place, int32_t m, int32_t n,
                       int32_t o);

// Returns nothing; writes the message that there is no memory for the tensor.
void write_memory_fault(int32_t m, int32_t n, int32_t o);

// Returns nothing; writes to standard error that standard output failed.
void write_output_fault();

#endif
