// Exact decimal values of doubles and of number texts, in big-number
// arithmetic, for deciding which double is the nearest to a text where a
// scanner and a C library disagree.  Test support: it allocates freely.
#ifndef TENZOR_TESTS_SUPPORT_EXACT_DECIMAL_H
#define TENZOR_TESTS_SUPPORT_EXACT_DECIMAL_H

#include <cstdint>
#include <string>

// The exact decimal value of a number: its significant digits (none for
// zero) and the power of ten of the first one.
struct ExactDecimal {
    std::string digits;
    long long power;
};

// Returns the exact decimal value of mantissa * 2^exponent (mantissa not zero).
ExactDecimal exact_decimal(uint64_t mantissa, long long exponent);

// Returns the exact decimal value of the point halfway between the
// non-negative finite x and the next double up.
ExactDecimal halfway_above(double x);

// Returns whether value is the double nearest to number, a decimal or
// hexadecimal number as strtod reads it (sign included), ties going to the
// even one; false also when number is no such text or its exponent is too
// long to work the exact value out.
bool is_nearest_double(const std::string& number, double value);

#endif
