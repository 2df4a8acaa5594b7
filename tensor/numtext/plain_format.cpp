// The plain kernel of the formatting routine.  The value is taken apart
// into its integer mantissa M and binary exponent E, and every digit comes
// from exact integer arithmetic on M * 2^E, so the text is the correctly
// rounded one (ties to even, as glibc rounds them).
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/isa_kernels.h"
#include "tensor/numtext/uint128.h"

#include <cstdint>
#include <cstring>

static const uint32_t micros_per_unit = 1000000;
static const uint32_t chunk_base = 1000000000;
static const unsigned chunk_digits = 9;

// The largest exponent leaves M << E just under 2^1024; three limbs past
// E / 32 take the shifted 53-bit mantissa wherever it lands.
static const size_t limb_count = 1024 / 32 + 1;

// 2^1024 has 309 decimal digits, which fill 35 chunks of nine.
static const size_t chunk_count_max = 35;

// A value below 2^64 rounded to six decimals: its integer part and its
// millionths.
struct FixedValue {
    uint64_t whole;
    uint32_t micros;
};

// Returns the number of decimal digits of n, counting 0 as one digit.
static unsigned count_digits(uint64_t n) {
    unsigned digits = 1;
    while (digits < 20 && n >= powers_of_ten[digits])
        ++digits;
    return digits;
}

// Returns the end of the digits of n written at out, zero-padded to the
// given number of them.
static char* write_digits(char* out, uint64_t n, unsigned digits) {
    for (unsigned i = digits; i-- > 0;) {
        out[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return out + digits;
}

// Returns the bytes of the field a text of length bytes fills:
// value_field_width, or the text's own length when it is longer.
static size_t field_width(size_t length) {
    return length < value_field_width ? value_field_width : length;
}

// Returns where the text of length bytes goes on after the spaces that
// right-align it in a field of width bytes at out, and its minus when
// negative.
static char* write_lead(char* out, size_t width, size_t length, bool negative) {
    // A text shorter than the field leaves spaces before it; one as long
    // or longer writes over these.
    memset(out, ' ', value_field_width);
    char* p = out + (width - length);
    if (negative)
        *p++ = '-';
    return p;
}

// Returns the length of "inf", "nan" or their negatives right-aligned in the
// field, or 0 when capacity is too small.
static size_t format_special(bool negative, bool is_nan, char* out, size_t capacity) {
    size_t length = (negative ? 1 : 0) + 3;
    if (capacity < value_field_width)
        return 0;
    char* p = write_lead(out, value_field_width, length, negative);
    memcpy(p, is_nan ? "nan" : "inf", 3);
    return value_field_width;
}

// Returns the length of the text of whole + micros / 10^6, or 0 when
// capacity is too small.
static size_t format_fixed(bool negative, uint64_t whole, uint32_t micros, char* out,
                           size_t capacity) {
    unsigned digits = count_digits(whole);
    size_t length = (negative ? 1 : 0) + digits + 7;
    size_t width = field_width(length);
    if (capacity < width)
        return 0;
    char* p = write_digits(write_lead(out, width, length, negative), whole, digits);
    *p = '.';
    write_digits(p + 1, micros, 6);
    return width;
}

// Returns the length of the text of mantissa * 2^exponent, an integer of up
// to 309 digits, or 0 when capacity is too small.
static size_t format_large(bool negative, uint64_t mantissa, unsigned exponent, char* out,
                           size_t capacity) {
    uint32_t limbs[limb_count] = {};
    size_t base = exponent / 32;
    if (base + 3 > limb_count)
        return 0;
    uint128 shifted = static_cast<uint128>(mantissa) << (exponent % 32);
    limbs[base] = static_cast<uint32_t>(shifted);
    limbs[base + 1] = static_cast<uint32_t>(shifted >> 32);
    limbs[base + 2] = static_cast<uint32_t>(shifted >> 64);
    size_t used = base + 3;
    while (used > 0 && limbs[used - 1] == 0)
        --used;

    // Chunks of nine digits, least significant first; there is always one.
    uint32_t chunks[chunk_count_max];
    size_t chunk_count = 0;
    do {
        uint64_t remainder = 0;
        for (size_t i = used; i-- > 0;) {
            uint64_t current = (remainder << 32) | limbs[i];
            limbs[i] = static_cast<uint32_t>(current / chunk_base);
            remainder = current % chunk_base;
        }
        if (chunk_count == chunk_count_max)
            return 0;
        chunks[chunk_count] = static_cast<uint32_t>(remainder);
        ++chunk_count;
        while (used > 0 && limbs[used - 1] == 0)
            --used;
    } while (used > 0);

    uint32_t leading = chunks[chunk_count - 1];
    unsigned leading_digits = count_digits(leading);
    size_t digits = leading_digits + chunk_digits * (chunk_count - 1);
    size_t length = (negative ? 1 : 0) + digits + 7;
    size_t width = field_width(length);
    if (capacity < width)
        return 0;
    char* p = write_digits(write_lead(out, width, length, negative), leading, leading_digits);
    for (size_t i = chunk_count - 1; i-- > 0;)
        p = write_digits(p, chunks[i], chunk_digits);
    memcpy(p, ".000000", 7);
    return width;
}

// Returns mantissa / 2^shift rounded to six decimals, half to even, for
// shifts from 1 to 74, as its integer part and its millionths.  Each way
// rounds by adding half a millionth and dropping what is below one, and
// then takes a tie that went up to an odd number back down; micros has the
// parity of whole * 10^6 + micros, since 10^6 is even, so it alone decides
// a tie.
static FixedValue round_to_micros(uint64_t mantissa, unsigned shift) {
    FixedValue fixed = {0, 0};
    if (shift < 64) {
        // The part below the point as a fraction of 2^64, whose product by
        // 10^6 has the millionths in its high word and what is left below
        // them, in units of 2^-64 of a millionth, in its low word, so
        // nothing is approximated: the low word is exactly 2^63 at a tie.
        fixed.whole = mantissa >> shift;
        uint64_t fraction = (mantissa - (fixed.whole << shift)) << (64 - shift);
        uint128 scaled = static_cast<uint128>(fraction) * micros_per_unit;
        uint128 half = uint128{1} << 63;
        fixed.micros = static_cast<uint32_t>((scaled + half) >> 64);
        if (static_cast<uint64_t>(scaled) == half && fixed.micros % 2 == 1)
            --fixed.micros;
    } else {
        // Below 2^-11 the part below the point needs more than 64 bits:
        // its millionths are mantissa * 10^6 / 2^shift, exactly.
        uint128 scaled = static_cast<uint128>(mantissa) * micros_per_unit;
        uint128 half = uint128{1} << (shift - 1);
        uint128 below = scaled & ((uint128{1} << shift) - 1);
        fixed.micros = static_cast<uint32_t>((scaled + half) >> shift);
        if (below == half && fixed.micros % 2 == 1)
            --fixed.micros;
    }
    if (fixed.micros == micros_per_unit) {
        fixed.micros = 0;
        ++fixed.whole;
    }
    return fixed;
}

size_t format_value(double value, char* out, size_t capacity) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    bool negative = (bits >> 63) != 0;
    unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7ff)
        return format_special(negative, fraction != 0, out, capacity);

    // value = mantissa * 2^exponent, with subnormals sharing the exponent of
    // the smallest normal numbers.
    uint64_t mantissa = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
    int exponent = biased == 0 ? -1074 : static_cast<int>(biased) - 1075;
    if (exponent > 11) {
        // From 2^64 on the integer needs more than one word.
        return format_large(negative, mantissa, static_cast<unsigned>(exponent), out, capacity);
    }
    // From a shift of 75 on, mantissa * 10^6, below 2^73, is under a
    // quarter of 2^shift: the value rounds to 0.000000, as fixed starts.
    FixedValue fixed = {0, 0};
    if (exponent >= 0)
        fixed.whole = mantissa << exponent;
    else if (exponent > -75)
        fixed = round_to_micros(mantissa, static_cast<unsigned>(-exponent));
    return format_fixed(negative, fixed.whole, fixed.micros, out, capacity);
}

size_t format_values_plain(const double* values, size_t count, char* out) {
    char* p = out;
    for (size_t k = 0; k < count; ++k)
        p += format_value(values[k], p, value_text_max);
    return static_cast<size_t>(p - out);
}

const FormatRoutines plain_format_routines = {
    format_values_plain,
};
