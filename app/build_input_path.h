// The input file's path beside the running executable, and its limits.
#ifndef TENZOR_APP_BUILD_INPUT_PATH_H
#define TENZOR_APP_BUILD_INPUT_PATH_H

#include "platform/platform.h"

#include <cstddef>

// The longest input path, in the units the platform counts its paths in
// (bytes, or UTF-16 units on Windows): with its NUL it fits 255 of them.
constexpr size_t path_length_max = 254;

// The bytes of a buffer that holds the UTF-8 text of any path of
// path_length_max units, each at most three bytes, and the NUL.
constexpr size_t path_capacity = 3 * path_length_max + 1;

// Returns the length of the UTF-8 text of length bytes in the units of
// style: bytes, or UTF-16 units (two for a character beyond U+FFFF).
size_t path_length(const char* text, size_t length, PathStyle style);

// Returns true with out (capacity bytes) holding the folder of
// executable_path through its last separator, then "inputs", the separator
// and file_name; false, with out an empty string, when that path is longer
// than path_length_max units of style or does not fit out.  A path with no
// separator gives "inputs" and the rest alone.
bool join_input_path(const char* executable_path, PathStyle style, const char* file_name, char* out,
                     size_t capacity);

// Returns with out (path_capacity bytes) holding the full path of
// file_name in the folder "inputs" beside the running executable.  When
// that path cannot be had, says why, waits for a key and ends the process
// with status 1.
void build_input_path(const char* file_name, char* out);

#endif
