// Fixed-point text of a double, byte for byte as glibc's printf("%12.6f")
// writes it.
//
// Written by hand for speed.  On the values of a usual tensor file (below
// 10^4, up to six decimals; bench/value_formatter_bench.cpp, one thread of
// a shared x86-64 machine) std::to_chars with six decimals, right-aligned
// in the field, takes about 78 ns a value; format_value about 10 ns; and
// format_values_avx2, four values at a time, about 4 ns.  On doubles of
// random bit patterns, half of them integers of 20 to 309 digits, it is
// the slower, about 350 ns against 167.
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

// Returns the number of bytes written to out: the texts of the count
// values, one after the other, each as format_value writes it.  out has
// room for count * value_text_max bytes.
size_t format_values(const double* values, size_t count, char* out);

// format_values with AVX2; only where text_path_supported(text_path_avx2).
size_t format_values_avx2(const double* values, size_t count, char* out);

#endif
