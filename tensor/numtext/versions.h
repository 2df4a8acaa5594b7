// What the versions of the number text (plain, SSE2, AVX2) share, and the
// routines each version's files fill in; dispatch.cpp lists them.  For the
// files of this folder only.
#ifndef TENZOR_NUMTEXT_VERSIONS_H
#define TENZOR_NUMTEXT_VERSIONS_H

#include "tensor/numtext/numtext.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

// Returns the end of the element at p that has no sign, with *magnitude
// set to its value, or p if there is none: scan_element past the sign,
// for the wider versions, which take the sign themselves.
const char* scan_magnitude(const char* p, const char* last, double* magnitude);

// The reading of a decimal number's text, which the plain version's
// scanner and the wider versions' slow path share, here so that the slow
// path pays no call for it.

inline bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns whether c is the letter lower (given in lower case) in either case.
inline bool is_letter(char c, char lower) {
    return c == lower || c == lower - 'a' + 'A';
}

inline const char* skip_digits(const char* p, const char* last) {
    while (p != last && is_decimal_digit(*p))
        ++p;
    return p;
}

// Returns whether a minus starts [*p, last), moving *p past the sign when
// a minus or a plus is there.
inline bool skip_sign(const char** p, const char* last) {
    if (*p == last || (**p != '+' && **p != '-'))
        return false;
    return *(*p)++ == '-';
}

// Exponent digits beyond this magnitude no longer change the result, so
// the exponent stops growing there, far from overflowing int64_t even
// after adding the length of any digit run.
constexpr int64_t exponent_limit = 100000000000000000;

// Returns the exponent that follows *p if one is there (a marker matching
// letter, an optional sign and at least one digit), moving *p past it;
// otherwise returns 0 and leaves *p alone.
inline int64_t scan_exponent(const char** p, const char* last, char letter) {
    const char* q = *p;
    if (q == last || !is_letter(*q, letter))
        return 0;
    ++q;
    bool negative = skip_sign(&q, last);
    if (q == last || !is_decimal_digit(*q))
        return 0;
    int64_t exponent = 0;
    for (; q != last && is_decimal_digit(*q); ++q)
        if (exponent < exponent_limit)
            exponent = exponent * 10 + (*q - '0');
    *p = q;
    return negative ? -exponent : exponent;
}

// The text of a decimal number: the digits before the point, those after
// it (none without a point), and the exponent after them, which ends at
// end; exponent is 0 without one.
struct DecimalText {
    const char* int_first;
    const char* int_last;
    const char* frac_first;
    const char* frac_last;
    int64_t exponent;
    const char* end;
};

// Returns whether a decimal number starts at p, digits with at most one
// point among them and at least one digit, and an exponent or not; then
// sets *text to where its digits and its exponent lie.
inline bool read_decimal_text(const char* p, const char* last, DecimalText* text) {
    text->int_first = p;
    text->int_last = skip_digits(p, last);
    text->frac_first = text->int_last;
    text->frac_last = text->int_last;
    if (text->int_last != last && *text->int_last == '.') {
        text->frac_first = text->int_last + 1;
        text->frac_last = skip_digits(text->frac_first, last);
    }
    if (text->int_last == text->int_first && text->frac_last == text->frac_first)
        return false;
    text->end = text->frac_last;
    text->exponent = scan_exponent(&text->end, last, 'e');
    return true;
}

// Returns infinity when the decimal number of text lies beyond the largest
// double, or 0 when it rounds to 0: the value of a number that the
// library's conversion finds out of range.
double value_out_of_range(const DecimalText* text);

// Returns the correctly rounded value of the decimal number of text: the
// library's exact conversion of the text, which leaves the value alone
// when it is out of range.
inline double decimal_value(const DecimalText* text) {
    double value = 0.0;
    std::from_chars_result converted =
        std::from_chars(text->int_first, text->end, value, std::chars_format::general);
    if (converted.ec == std::errc::result_out_of_range)
        return value_out_of_range(text);
    return value;
}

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
