// The plain version of the formatting routine.  The value is taken apart
// into its integer mantissa M and binary exponent E, and every digit comes
// from exact integer arithmetic on M * 2^E, so the text is the correctly
// rounded one (ties to even, as glibc rounds them).
// The usual values, from 2^-11 up to the widest that fill the field of 12,
// go the short way: the part below the point held as one 64-bit fraction,
// one multiplication by 10^6 for the rounded millionths, and the field
// written as two words of digits, without a branch on the digits.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/isa_kernels.h"
#include "tensor/numtext/uint128.h"

#include <cstdint>
#include <cstring>

static const char digit_pairs[] = "00010203040506070809"
                                  "10111213141516171819"
                                  "20212223242526272829"
                                  "30313233343536373839"
                                  "40414243444546474849"
                                  "50515253545556575859"
                                  "60616263646566676869"
                                  "70717273747576777879"
                                  "80818283848586878889"
                                  "90919293949596979899";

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
static inline unsigned decimal_length(uint64_t n) {
    // A number of b bits has floor(b * log10(2)) or one more digits;
    // 1233 / 4096 is log10(2) closely enough for b up to 64.
    uint64_t nonzero = n | 1;
    unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(nonzero));
    unsigned guess = (bits * 1233) >> 12;
    return guess + (nonzero >= powers_of_ten[guess] ? 1 : 0);
}

// Returns the end of the digits of n, which has the given number of them,
// written at out.
static inline char* write_digits(char* out, uint64_t n, unsigned digits) {
    char* p = out + digits;
    while (n >= 100) {
        size_t pair = static_cast<size_t>(n % 100);
        n /= 100;
        p -= 2;
        memcpy(p, digit_pairs + 2 * pair, 2);
    }
    if (n >= 10)
        memcpy(p - 2, digit_pairs + 2 * n, 2);
    else
        p[-1] = static_cast<char>('0' + n);
    return out + digits;
}

// Returns the end of the six digits of n (below 10^6, zero-padded) written
// at out.
static inline char* write_six_digits(char* out, uint32_t n) {
    uint32_t high = n / 10000;
    uint32_t low = n % 10000;
    memcpy(out, digit_pairs + 2 * high, 2);
    memcpy(out + 2, digit_pairs + 2 * (low / 100), 2);
    memcpy(out + 4, digit_pairs + 2 * (low % 100), 2);
    return out + 6;
}

// Returns the end of the nine digits of n (below 10^9, zero-padded) written
// at out.
static inline char* write_nine_digits(char* out, uint32_t n) {
    *out = static_cast<char>('0' + n / 100000000);
    n %= 100000000;
    memcpy(out + 1, digit_pairs + 2 * (n / 1000000), 2);
    return write_six_digits(out + 3, n % 1000000);
}

// Returns the field width for a text of length bytes.
static inline size_t padded_width(size_t length) {
    return length < value_field_width ? value_field_width : length;
}

// Returns where the digits start after writing the spaces that right-align
// length bytes in a field of width bytes, and the sign (sign is 1 for a
// minus, 0 for none).
static inline char* write_lead(char* out, size_t width, size_t length, size_t sign) {
    // Texts longer than the field need no spaces.  The sign varies from
    // value to value, so it is written without a branch: without a minus
    // the byte goes to the first digit's place and is overwritten later.
    if (width == value_field_width)
        memcpy(out, "            ", value_field_width);
    char* p = out + (width - length);
    *p = static_cast<char>(' ' + sign * ('-' - ' '));
    return p + sign;
}

// Returns the length of "inf", "nan" or their negatives right-aligned in the
// field, or 0 when capacity is too small.
static size_t format_special(size_t sign, bool is_nan, char* out, size_t capacity) {
    if (capacity < value_field_width)
        return 0;
    char* p = write_lead(out, value_field_width, sign + 3, sign);
    memcpy(p, is_nan ? "nan" : "inf", 3);
    return value_field_width;
}

// Returns the length of the text of whole + micros / 10^6, or 0 when
// capacity is too small.
static size_t format_fixed(size_t sign, uint64_t whole, uint32_t micros, char* out,
                           size_t capacity) {
    unsigned digits = decimal_length(whole);
    size_t length = sign + digits + 7;
    size_t width = padded_width(length);
    if (capacity < width)
        return 0;
    char* p = write_digits(write_lead(out, width, length, sign), whole, digits);
    *p = '.';
    write_six_digits(p + 1, micros);
    return width;
}

// Returns the length of the text of mantissa * 2^exponent, an integer of up
// to 309 digits, or 0 when capacity is too small.
static size_t format_large(size_t sign, uint64_t mantissa, unsigned exponent, char* out,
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
    unsigned leading_digits = decimal_length(leading);
    size_t digits = leading_digits + chunk_digits * (chunk_count - 1);
    size_t length = sign + digits + 7;
    size_t width = padded_width(length);
    if (capacity < width)
        return 0;
    char* p = write_digits(write_lead(out, width, length, sign), leading, leading_digits);
    for (size_t i = chunk_count - 1; i-- > 0;)
        p = write_nine_digits(p, chunks[i]);
    memcpy(p, ".000000", 7);
    return width;
}

// Returns mantissa / 2^shift rounded to six decimals, for shifts from 1 to
// 74, as its integer part and its millionths.
static FixedValue round_to_micros(uint64_t mantissa, unsigned shift) {
    FixedValue fixed = {0, 0};
    uint64_t rest = mantissa;
    if (shift < 64) {
        fixed.whole = mantissa >> shift;
        rest = mantissa & ((uint64_t{1} << shift) - 1);
    }
    // Adding just under one half, and one more when the quotient is odd,
    // rounds half to even without a branch on the unpredictable remainder.
    // micros has the parity of whole * 10^6 + micros, since 10^6 is even.
    uint128 scaled = static_cast<uint128>(rest) * micros_per_unit;
    uint128 odd = (scaled >> shift) & 1;
    uint128 half = static_cast<uint128>(1) << (shift - 1);
    fixed.micros = static_cast<uint32_t>((scaled + (half - 1) + odd) >> shift);
    if (fixed.micros == micros_per_unit) {
        fixed.micros = 0;
        ++fixed.whole;
    }
    return fixed;
}

// Returns v, lanes of 32 bits each below 10^4, with each lane split into
// its four decimal digits, one a byte, the most significant in the lowest.
static inline uint64_t split_thousands(uint64_t v) {
    // Each step splits every lane of the word in two, the quotient going to
    // the lower half of the lane and the remainder x - d * q to the upper
    // one: q + (x - d * q) * 2^h = x * 2^h - q * (d * 2^h - 1), which holds
    // for all lanes of the word at once, as no lane ends up negative.
    // x / 100 for every x below 10^4 is floor(x * 10486 / 2^20): with
    // x = 100q + r, x * 10486 / 2^20 = x / 100 + x * 24 / (100 * 2^20), and
    // the second term stays below 0.0023, too little to lift r / 100 (at
    // most 0.99) to 1.  The products stay below 2^27, inside their lanes,
    // and the mask drops what the upper lane's product leaves below it.
    uint64_t hundreds = (v * 10486) >> 20 & 0x0000007F0000007Fu;
    v = (v << 16) - hundreds * ((100 << 16) - 1);
    // x / 10 for every x below 100 is floor(x * 103 / 2^10) the same way:
    // the excess x * 6 / 10240 stays below 0.06 and r / 10 is at most 0.9.
    // The products stay below 2^14, inside their lanes of 16 bits.
    uint64_t tens = (v * 103) >> 10 & 0x000F000F000F000Fu;
    return (v << 8) - tens * ((10 << 8) - 1);
}

// Returns the decimal digits of n (below 10^8, zero-padded to eight) as
// the bytes of a word, each holding its digit's value, the most significant
// digit in the lowest byte (the first in memory).
static inline uint64_t eight_digits(uint32_t n) {
    uint64_t high = n / 10000;
    return split_thousands(high | (n - high * 10000) << 32);
}

static const uint64_t ascii_zeros = 0x3030303030303030u;

// Returns the millionths of fraction / 2^64, rounded half to even; 10^6
// when they round up to a whole unit.  The product by 10^6 has the
// millionths in its high word and what is left below them, in units of
// 2^-64 of a millionth, in its low word, so nothing is approximated: the
// low word is exactly 2^63 at a tie.
static inline uint32_t rounded_micros(uint64_t fraction) {
    uint128 scaled = static_cast<uint128>(fraction) * micros_per_unit;
    uint64_t micros = static_cast<uint64_t>(scaled >> 64);
    // Adding just under one half, and one more when the millionths are
    // odd, rounds half to even without a branch on the unpredictable rest.
    // micros has the parity of whole * 10^6 + micros, since 10^6 is even.
    uint64_t rest = 0;
    micros += __builtin_add_overflow(static_cast<uint64_t>(scaled),
                                     (uint64_t{1} << 63) - 1 + (micros & 1), &rest);
    return static_cast<uint32_t>(micros);
}

// What turns the digits of the whole part, after '0' was added to every
// byte, into the start of the field, by the number of leading zeros and the
// sign: the leading zeros become spaces, the last of them the minus.
static const uint64_t field_leads[2][5] = {
    {0, 0x10, 0x1010, 0x101010, 0x10101010},
    {0, 0x03, 0x0310, 0x031010, 0x03101010},
};

// Returns 12, the length of the text of whole + micros / 10^6 written as
// the whole field: whole has at most five digits, four with a sign.
static inline size_t format_field(size_t sign, uint32_t whole, uint32_t micros, char* out) {
    // The field's first eight bytes are the digits of one number, the five
    // of the whole part, a zero where the point goes and the first two
    // decimals; the last four are the other decimals.
    uint32_t head_number = whole * 1000 + micros / 10000;
    uint32_t tail_number = micros % 10000;
    uint64_t head_digits = eight_digits(head_number);
    uint32_t tail_digits = static_cast<uint32_t>(split_thousands(tail_number));
    unsigned zeros = static_cast<unsigned>(__builtin_ctzll(head_digits | uint64_t{1} << 32)) / 8;
    uint64_t head =
        head_digits + (ascii_zeros - (uint64_t{'0' - '.'} << 40)) - field_leads[sign][zeros];
    uint32_t tail = tail_digits + static_cast<uint32_t>(ascii_zeros);
    memcpy(out, &head, 8);
    memcpy(out + 8, &tail, 4);
    return value_field_width;
}

// The exponent field of 1, and the fields between which a value needs its
// integer bits and fewer than 64 bits below the point: from 2^-11 to 2^52.
static const unsigned biased_one = 1023;
static const unsigned biased_fixed_min = biased_one + 52 - 63;
static const unsigned biased_integer = biased_one + 52;

// Every value below 2^-21 rounds to 0.000000, as 2^-21 is less than half
// of 0.000001.
static const unsigned biased_zero_max = biased_one - 22;

// The smallest whole parts that need more than the field of 12 bytes,
// without and with a sign.
static const uint32_t field_whole_limits[2] = {100000, 10000};

size_t format_value(double value, char* out, size_t capacity) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    size_t sign = static_cast<size_t>(bits >> 63);
    unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased - biased_fixed_min < biased_integer - biased_fixed_min &&
        capacity >= value_field_width) {
        // The usual values: value = mantissa * 2^-shift with the part below
        // the point exactly in a 64-bit fraction.
        uint64_t mantissa = fraction | uint64_t{1} << 52;
        unsigned shift = biased_integer - biased;
        uint64_t whole = mantissa >> shift;
        uint32_t micros = rounded_micros(mantissa << (64 - shift));
        if (micros == micros_per_unit) {
            micros = 0;
            ++whole;
        }
        if (whole < field_whole_limits[sign])
            return format_field(sign, static_cast<uint32_t>(whole), micros, out);
        return format_fixed(sign, whole, micros, out, capacity);
    }
    if (biased <= biased_zero_max && capacity >= value_field_width)
        return format_field(sign, 0, 0, out);
    if (biased == 0x7ff)
        return format_special(sign, fraction != 0, out, capacity);

    // value = mantissa * 2^exponent, with subnormals sharing the exponent of
    // the smallest normal numbers.
    uint64_t mantissa = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
    int exponent = biased == 0 ? -1074 : static_cast<int>(biased) - 1075;
    FixedValue fixed = {0, 0};
    if (exponent > 11) {
        // From 2^64 on the integer needs more than one word.
        return format_large(sign, mantissa, static_cast<unsigned>(exponent), out, capacity);
    } else if (exponent >= 0) {
        fixed.whole = mantissa << exponent;
    } else if (exponent > -75) {
        // Below 2^-11 the part below the point needs more than 64 bits;
        // mantissa * 10^6 stays below 2^73, so from a shift of 75 on the
        // scaled value is under one half and rounds to zero.
        fixed = round_to_micros(mantissa, static_cast<unsigned>(-exponent));
    }
    return format_fixed(sign, fixed.whole, fixed.micros, out, capacity);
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
