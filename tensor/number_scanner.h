// The numbers of the input file, parsed over a [first, last) range of
// bytes.  Nothing here skips white space, allocates or throws; each scan
// returns where it stopped.
//
// Written by hand for speed.  On the values of a usual tensor file (within
// 10^4, up to six decimals; bench/number_scanner_bench.cpp, one thread of a
// shared x86-64 machine whose speed varies) std::from_chars takes about
// 30 ns a value.  The reader scans in batches (text_routines.h): with AVX2
// about 6 to 7.5 ns a value, with SSE2 11 to 20, the short decimals of a
// window of bytes read together and this scanner behind them for what
// they leave; scan_element itself, the plain reference, takes 15 to 17 ns.
// It also reads what strtod reads that from_chars does not: a "+",
// hexadecimal numbers, "nan(...)".  On numbers written with all 17
// significant digits it is the slower, about 50 ns against 31, as it hands
// them to from_chars after reading them itself.
#ifndef TENZOR_TENSOR_NUMBER_SCANNER_H
#define TENZOR_TENSOR_NUMBER_SCANNER_H

#include <cstdint>

enum ScanStatus : uint64_t {
    scan_ok,      // a number was read; ptr is just past it
    scan_invalid, // no prefix of the range is a number; ptr == first
};

struct ScanResult {
    const char* ptr;
    ScanStatus status;
};

// A dimension, as scanf's "%i" reads it: optional sign, then 0x or 0X and
// hexadecimal digits, or 0 and octal digits, or decimal digits; the longest
// prefix that forms an integer is taken.  The magnitude saturates at 2^31,
// so *value lies in [-2^31, 2^31] and says whether the number fits a
// non-negative 32-bit int.
ScanResult scan_dimension(const char* first, const char* last, int64_t* value);

// An element, as strtod reads a double: optional sign, then a decimal or
// hexadecimal floating constant, "inf", "infinity" or "nan" (in any case,
// "nan" optionally followed by a parenthesised run of letters, digits and
// underscores); correctly rounded, out of range giving +-inf or +-0 and the
// subnormals in between.  The longest prefix that forms a number is taken.
ScanResult scan_element(const char* first, const char* last, double* value);

#endif
