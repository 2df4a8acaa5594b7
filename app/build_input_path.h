#ifndef TENZOR_APP_BUILD_INPUT_PATH_H
#define TENZOR_APP_BUILD_INPUT_PATH_H

#include <cstddef>

// The size of the buffers that hold a path, the NUL included.
constexpr size_t path_capacity = 255;

// Returns true with out (capacity bytes) holding the folder of
// executable_path through its last separator, then "inputs", the separator
// and file_name; false, with out an empty string, when that does not fit.
// A path with no separator gives "inputs" and the rest alone.
bool join_input_path(const char* executable_path, char separator, const char* file_name, char* out,
                     size_t capacity);

// Returns with out (path_capacity bytes) holding the full path of
// file_name in the folder "inputs" beside the running executable.  When
// that path cannot be had, says why, waits for a key and ends the process
// with status 1.
void build_input_path(const char* file_name, char* out);

#endif
