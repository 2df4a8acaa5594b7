// Fixed-point text of a double, byte for byte as glibc's printf("%12.6f")
// writes it, made without the C library so that every platform agrees.
#ifndef TENZOR_TENSOR_VALUE_FORMATTER_H
#define TENZOR_TENSOR_VALUE_FORMATTER_H

#include <cstddef>

// The longest text format_value makes: "-" and the 309 digits of the
// largest double, then "." and six decimals.
constexpr size_t value_text_max = 317;

// Returns the number of bytes written to out (no NUL is added): the value
// rounded to six decimals, right-aligned in a field of at least 12
// characters; "inf", "-inf", "nan" and "-nan" for the special values.
// Returns 0 and writes nothing when capacity is too small for the text.
size_t format_value(double value, char* out, size_t capacity);

#endif
