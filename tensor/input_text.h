// Windows' text read from a file opened as bytes, translated as the C
// library's text mode there would hand it over: CR LF as LF, and nothing
// from a Ctrl-Z byte (0x1A) on.
#ifndef TENZOR_TENSOR_WINDOWS_TEXT_H
#define TENZOR_TENSOR_WINDOWS_TEXT_H

#include <cstddef>
#include <cstdio>

// Returns how many bytes of Windows' text were stored at out, at most room:
// fewer only where the text ends, as fread in text mode gives them.
size_t read_windows_text(FILE* file, char* out, size_t room);

#endif
