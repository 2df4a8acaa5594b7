// Every text the program writes but the blocks of the tensor: the
// introduction, the header line and the messages of a run that cannot show
// the tensor.
#ifndef TENZOR_APP_MESSAGES_H
#define TENZOR_APP_MESSAGES_H

#include "platform/platform.h"
#include "tensor/input_fault.h"

#include <cstddef>
#include <cstdint>

// Writes the two pieces of the introduction and sends them out at once, so
// that they are seen while the open of the input file waits (a FIFO with
// no writer yet).
void write_introduction();

// Writes the header line with the order m x n x o of the tensor read.
void write_header(int32_t m, int32_t n, int32_t o);

// Writes why the input file's path cannot be had: status is one of the
// failures of platform_executable_path, executable_path_too_long also
// standing for an input path that does not fit.
void write_path_fault(ExecutablePathStatus status);

// Writes why the input file cannot be opened: status is one of the
// failures of platform_open_input.
void write_open_fault(InputOpenStatus status);

// Returns the number of bytes written to out (capacity bytes, at least 4 *
// fault_text_max + 4): text with printable ASCII as it is, every other byte
// as \xHH, and "..." after it when cut.
size_t escape_fault_text(const char* text, size_t length, bool cut, char* out, size_t capacity);

// Writes the message for a fault of the input file of a tensor of order
// m x n x o, naming the order where the message needs it.
void write_input_fault(const InputFault* fault, int32_t m, int32_t n, int32_t o);

// Writes that there is no memory for a tensor of order m x n x o.
void write_memory_fault(int32_t m, int32_t n, int32_t o);

#endif
