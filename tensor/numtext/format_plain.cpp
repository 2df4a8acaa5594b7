// The plain version of the formatting routines, the reference the other
// versions are held to, as it is held itself to glibc's printf("%12.6f"),
// its oracle in the tests and fuzzing.  The value is taken apart into its
// integer mantissa and binary exponent, value = mantissa * 2^exponent
// exactly, and every digit comes from exact integer arithmetic on those
// two, one digit at a time, so that the text is the correctly rounded one,
// ties to even as glibc rounds them.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/uint128.h"
#include "tensor/numtext/versions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static const uint64_t micros_per_unit = 1000000;

// The integers of 2^52 and more are divided by 10^9 again and again
// (divide_by_billion), and each remainder gives nine of their digits.
static const unsigned remainder_digits = 9;

// The largest integer, just under 2^1024, in limbs of 32 bits.
static const size_t limb_count = 1024 / 32 + 1;

// Returns the start of the decimal digits of n, at least min_digits of
// them with zeros before, written one at a time so that they end at end.
static char* digits_ending_at(char* end, uint64_t n, unsigned min_digits) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 || end - p < static_cast<ptrdiff_t>(min_digits));
    return p;
}

// Returns the remainder of the integer in limbs[0, *used), 32 bits a limb,
// the lowest first, divided by 10^9, the quotient left in its place and
// *used cut to its limbs below the highest nonzero one: long division by
// hand, limb by limb from the highest.
static uint32_t divide_by_billion(uint32_t* limbs, size_t* used) {
    uint64_t remainder = 0;
    for (size_t i = *used; i-- > 0;) {
        uint64_t current = (remainder << 32) | limbs[i];
        limbs[i] = static_cast<uint32_t>(current / 1000000000);
        remainder = current % 1000000000;
    }
    while (*used > 0 && limbs[*used - 1] == 0)
        --*used;
    return static_cast<uint32_t>(remainder);
}

// Returns the start of the decimal digits of mantissa * 2^exponent, written
// so that they end at end, which has room for the 309 digits of the largest
// double.
static char* integer_digits_ending_at(char* end, uint64_t mantissa, unsigned exponent) {
    // The integer in limbs of 32 bits, the lowest first: the mantissa's 53
    // bits shifted into place lie across three of them.
    uint32_t limbs[limb_count] = {};
    size_t base = exponent / 32;
    uint128 shifted = static_cast<uint128>(mantissa) << (exponent % 32);
    size_t used = 0;
    for (size_t i = 0; i < 3 && base + i < limb_count; ++i) {
        limbs[base + i] = static_cast<uint32_t>(shifted >> (32 * i));
        used = base + i + 1;
    }
    char* p = end;
    for (;;) {
        uint32_t remainder = divide_by_billion(limbs, &used);
        // The last remainder, the highest digits, is written without zeros
        // before it; every other gives nine digits.
        if (used == 0)
            return digits_ending_at(p, remainder, 1);
        p = digits_ending_at(p, remainder, remainder_digits);
    }
}

// A value's text before its sign: the integer before the point, and the
// millionths after it.
struct FixedPoint {
    uint64_t whole;
    uint64_t micros;
};

// Returns mantissa / 2^shift, for a mantissa below 2^53 and shifts of 1 and
// more, rounded to the nearest millionth, half to even.
static FixedPoint rounded_to_micros(uint64_t mantissa, unsigned shift) {
    // From a shift of 74 on the value is below 2^53 / 2^74 = 2^-21, less than
    // half a millionth, and rounds to 0.
    if (shift >= 74)
        return {0, 0};
    uint64_t whole = shift < 64 ? mantissa >> shift : 0;
    // What lies below the point counts units of 2^-shift; times 10^6 it
    // counts millionths in the same units, below 2^53 * 2^20.
    uint128 rest = static_cast<uint128>(mantissa) - (static_cast<uint128>(whole) << shift);
    uint128 scaled = rest * micros_per_unit;
    uint64_t micros = static_cast<uint64_t>(scaled >> shift);
    uint128 below = scaled - (static_cast<uint128>(micros) << shift);
    uint128 half = static_cast<uint128>(1) << (shift - 1);
    // The last digit written is the last of the millionths, so a tie goes
    // to the even millionth.
    if (below > half || (below == half && micros % 2 == 1))
        ++micros;
    if (micros == micros_per_unit) {
        micros = 0;
        ++whole;
    }
    return {whole, micros};
}

// Returns the length of the field in which the text [first, last), with a
// minus before it when negative, stands right-aligned at out, or 0 when
// capacity is too small for it.
static size_t write_field(bool negative, const char* first, const char* last, char* out,
                          size_t capacity) {
    size_t length = (negative ? 1 : 0) + static_cast<size_t>(last - first);
    size_t width = length < value_field_width ? value_field_width : length;
    if (capacity < width)
        return 0;
    char* p = out;
    for (size_t i = length; i < width; ++i)
        *p++ = ' ';
    if (negative)
        *p++ = '-';
    memcpy(p, first, static_cast<size_t>(last - first));
    return width;
}

size_t format_value(double value, char* out, size_t capacity) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    bool negative = (bits >> 63) != 0;
    unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7ff) {
        const char* word = fraction != 0 ? "nan" : "inf";
        return write_field(negative, word, word + 3, out, capacity);
    }
    // A normal value has the hidden bit above its fraction; a subnormal has
    // none, and the exponent of the smallest normal value.
    uint64_t mantissa = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
    int exponent = (biased == 0 ? 1 : static_cast<int>(biased)) - 1075;
    // The digits, without the sign, the last at the end of text.
    char text[value_text_max];
    char* end = text + sizeof text;
    char* p = end;
    if (exponent >= 0) {
        p -= 7;
        memcpy(p, ".000000", 7);
        p = integer_digits_ending_at(p, mantissa, static_cast<unsigned>(exponent));
    } else {
        FixedPoint fixed = rounded_to_micros(mantissa, static_cast<unsigned>(-exponent));
        p = digits_ending_at(p, fixed.micros, 6);
        *--p = '.';
        p = digits_ending_at(p, fixed.whole, 1);
    }
    return write_field(negative, p, end, out, capacity);
}

// Returns the number of bytes written to out, as
// FormatRoutines::format_values: format_value on each value in turn.
static size_t format_values_plain(const double* values, size_t count, char* out) {
    char* p = out;
    for (size_t k = 0; k < count; ++k)
        p += format_value(values[k], p, value_text_max);
    return static_cast<size_t>(p - out);
}

const FormatRoutines format_routines_plain = {
    format_values_plain,
};
