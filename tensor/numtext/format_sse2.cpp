// The formatting routine of the SSE2 version, which the AVX2 version also
// takes for the values its four lanes leave.  It uses no SSE2 instruction
// but splits the digits in the lanes of 64-bit words, without a branch: a
// processor without AVX2 took 1.55 times as long to print ten million
// values when they were written one digit at a time.
// The usual values, from 2^-11 up to the widest that fill the field of 12,
// take this fast path: the value taken apart into its integer mantissa M
// and binary exponent E, the part below the point of M * 2^E held exactly
// as one 64-bit fraction, one multiplication by 10^6 for the rounded
// millionths (ties to even, as glibc rounds them), and the field written as
// two words of digits, without a branch on the digits.  The rest, rare in a
// tensor, take the plain version's way (format_value).
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/uint128.h"
#include "tensor/numtext/versions.h"

#include <cstdint>
#include <cstring>

static const uint32_t micros_per_unit = 1000000;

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

size_t format_value_sse2(double value, char* out) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    size_t sign = static_cast<size_t>(bits >> 63);
    unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
    if (biased - biased_fixed_min < biased_integer - biased_fixed_min) {
        // value = mantissa * 2^-shift, the part below the point exactly in
        // a 64-bit fraction.
        uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
        unsigned shift = biased_integer - biased;
        uint64_t whole = mantissa >> shift;
        uint32_t micros = rounded_micros(mantissa << (64 - shift));
        if (micros == micros_per_unit) {
            micros = 0;
            ++whole;
        }
        if (whole < field_whole_limits[sign])
            return format_field(sign, static_cast<uint32_t>(whole), micros, out);
    } else if (biased <= biased_zero_max) {
        return format_field(sign, 0, 0, out);
    }
    return format_value(value, out, value_text_max);
}

// Returns the number of bytes written to out, as
// FormatRoutines::format_values.
static size_t format_values_sse2(const double* values, size_t count, char* out) {
    char* p = out;
    for (size_t k = 0; k < count; ++k)
        p += format_value_sse2(values[k], p);
    return static_cast<size_t>(p - out);
}

const FormatRoutines format_routines_sse2 = {
    format_values_sse2,
};
