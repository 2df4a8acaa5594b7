// The formatting routine of the SSE2 version, which the AVX2 version also
// takes for the values its four lanes leave.  It uses no SSE2 instruction
// but splits the digits in the lanes of 64-bit words, without a branch: a
// processor without AVX2 took 1.55 times as long to print ten million
// values when they were written one digit at a time.
// The value is taken apart into its integer mantissa M and binary exponent
// E, and every digit comes from exact integer arithmetic on M * 2^E, so the
// text is the correctly rounded one (ties to even, as glibc rounds them),
// the same as format_plain.cpp's.
// The usual values, from 2^-11 up to the widest that fill the field of 12,
// take the fast path: the part below the point held as one 64-bit
// fraction, one multiplication by 10^6 for the rounded millionths, and the
// field written as two words of digits, without a branch on the digits.
// The integers from 2^52 on take their digits nine at a time the same way;
// the rest, rare in a tensor, write their digits one at a time.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/uint128.h"
#include "tensor/numtext/versions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static const uint32_t micros_per_unit = 1000000;
static const unsigned chunk_digits = 9;

// The largest exponent leaves M << E just under 2^1024; three limbs past
// E / 32 take the shifted 53-bit mantissa wherever it lands.
static const size_t limb_count = 1024 / 32 + 1;

// 2^1024 has 309 decimal digits, which fill 35 chunks of nine.
static const size_t chunk_count_max = 35;

// Returns the start of the decimal digits of n, at least min_digits of
// them with zeros before, written so that they end at end.
static char* digits_ending_at(char* end, uint64_t n, unsigned min_digits) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 || end - p < static_cast<ptrdiff_t>(min_digits));
    return p;
}

// Returns the length of the field in which the text [first, last), with a
// minus before it when sign is 1, stands right-aligned at out.
static size_t write_field(size_t sign, const char* first, const char* last, char* out) {
    size_t length = sign + static_cast<size_t>(last - first);
    size_t width = length < value_field_width ? value_field_width : length;
    char* p = out + (width - length);
    memset(out, ' ', width - length);
    if (sign != 0)
        *p++ = '-';
    memcpy(p, first, static_cast<size_t>(last - first));
    return width;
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

// Returns the start of the nine digits of n, below 10^9 and zero-padded,
// written so that they end at end.
static inline char* nine_digits_ending_at(char* end, uint32_t n) {
    uint64_t low = eight_digits(n % 100000000) + ascii_zeros;
    memcpy(end - 8, &low, 8);
    end[-9] = static_cast<char>('0' + n / 100000000);
    return end - 9;
}

// Returns the length of the text of whole + micros / 10^6.  Kept out of
// format_value_sse2, as the next, so that the fast path does not set up
// their buffers.
__attribute__((noinline)) static size_t format_fixed(size_t sign, uint64_t whole, uint32_t micros,
                                                     char* out) {
    char text[20 + 7];
    char* end = text + sizeof text;
    char* p = digits_ending_at(end, micros, 6);
    *--p = '.';
    return write_field(sign, digits_ending_at(p, whole, 1), end, out);
}

// Returns the length of the text of mantissa * 2^exponent, an integer of up
// to 309 digits.
__attribute__((noinline)) static size_t format_large(size_t sign, uint64_t mantissa,
                                                     unsigned exponent, char* out) {
    uint32_t limbs[limb_count] = {};
    size_t base = exponent / 32;
    if (base + 3 > limb_count)
        return 0;
    uint128 shifted = static_cast<uint128>(mantissa) << (exponent % 32);
    limbs[base] = static_cast<uint32_t>(shifted);
    limbs[base + 1] = static_cast<uint32_t>(shifted >> 32);
    limbs[base + 2] = static_cast<uint32_t>(shifted >> 64);
    size_t used = base + 3;

    // Chunks of nine digits, least significant first, each the remainder
    // of a division of the limbs by 10^9; there is always one.
    char text[chunk_count_max * chunk_digits + 7];
    char* end = text + sizeof text;
    char* p = end - 7;
    memcpy(p, ".000000", 7);
    do {
        uint32_t chunk = divide_by_billion(limbs, &used);
        if (p - text < static_cast<ptrdiff_t>(chunk_digits))
            return 0;
        p = used > 0 ? nine_digits_ending_at(p, chunk) : digits_ending_at(p, chunk, 1);
    } while (used > 0);
    return write_field(sign, p, end, out);
}

// Returns the millionths of mantissa / 2^shift, for shifts from 64 to 74,
// rounded half to even: mantissa * 10^6 / 2^shift, exactly.
static uint32_t small_micros(uint64_t mantissa, unsigned shift) {
    // Adding just under one half, and one more when the quotient is odd,
    // rounds half to even without a branch on the unpredictable remainder.
    uint128 scaled = static_cast<uint128>(mantissa) * micros_per_unit;
    uint128 odd = (scaled >> shift) & 1;
    uint128 half = static_cast<uint128>(1) << (shift - 1);
    return static_cast<uint32_t>((scaled + (half - 1) + odd) >> shift);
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
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    uint64_t mantissa = fraction | uint64_t{1} << 52;
    if (biased - biased_fixed_min < biased_integer - biased_fixed_min) {
        // The usual values: value = mantissa * 2^-shift with the part below
        // the point exactly in a 64-bit fraction.
        unsigned shift = biased_integer - biased;
        uint64_t whole = mantissa >> shift;
        uint32_t micros = rounded_micros(mantissa << (64 - shift));
        if (micros == micros_per_unit) {
            micros = 0;
            ++whole;
        }
        if (whole < field_whole_limits[sign])
            return format_field(sign, static_cast<uint32_t>(whole), micros, out);
        return format_fixed(sign, whole, micros, out);
    }
    if (biased <= biased_zero_max)
        return format_field(sign, 0, 0, out);
    if (biased == 0x7ff) {
        const char* word = fraction != 0 ? "nan" : "inf";
        return write_field(sign, word, word + 3, out);
    }
    // Below 2^-11 the part below the point needs more than 64 bits; from
    // 2^52 on the value is an integer.
    if (biased < biased_fixed_min)
        return format_field(sign, 0, small_micros(mantissa, biased_integer - biased), out);
    return format_large(sign, mantissa, biased - biased_integer, out);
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
