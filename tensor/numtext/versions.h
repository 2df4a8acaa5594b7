// What the versions of the number text (plain, SSE2, AVX2) share, and the
// routines each version's files fill in; dispatch.cpp lists them.  For the
// files of this folder only.
#ifndef TENZOR_NUMTEXT_VERSIONS_H
#define TENZOR_NUMTEXT_VERSIONS_H

#include "tensor/numtext/numtext.h"

#include <cstddef>
#include <cstdint>

// Every power of ten a double holds exactly.
inline constexpr double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Returns the end of the element at p that has no sign, with *magnitude
// set to its value, or p if there is none: scan_element past the sign,
// for the wider versions, which take the sign themselves.
const char* scan_magnitude(const char* p, const char* last, double* magnitude);

// Returns where the element after the white space at first ends, with
// *value set, as ScanRoutines::scan_elements reads one; {first,
// scan_invalid} when there is none.
typedef ScanResult (*ScanNext)(const char* first, const char* limit, const char* last,
                               double* value);

// Returns how many elements scan_next reads one after another from first,
// each from where the last one ended, as ScanRoutines::scan_elements: the
// plain version's way, and the wider versions' way past their windows.
size_t scan_elements_one_by_one(ScanNext scan_next, const char* first, const char* limit,
                                const char* last, double* values, const char** ends,
                                size_t capacity);

// Returns the line breaks in [first, last), one byte at a time.
LineBreaks count_line_breaks_plain(const char* first, const char* last);

// decode_utf16, one unit at a time: the plain version's way, and the
// wider versions' way past their windows of units below 0x80.
size_t decode_utf16_plain(const unsigned char* first, const unsigned char* last, bool big_endian,
                          char* out, const unsigned char** next);

// Returns the number of bytes written to out, which has room for
// value_text_max: the text of value as format_value writes it, the SSE2
// version's way, which the AVX2 version takes for the values its lanes
// leave.
size_t format_value_sse2(double value, char* out);

extern const ScanRoutines scan_routines_plain;
extern const FormatRoutines format_routines_plain;
extern const ScanRoutines scan_routines_sse2;
extern const FormatRoutines format_routines_sse2;
extern const ScanRoutines scan_routines_avx2;
extern const FormatRoutines format_routines_avx2;

#endif
