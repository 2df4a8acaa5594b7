// The plain versions of the scanning routines: the numbers read as the
// README's syntax says, byte by byte, with the library's exact conversion
// (std::from_chars) wherever a value needs more than one rounding.  The
// reference the wider versions are held to, and what they fall back on.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/isa_kernels.h"
#include "tensor/numtext/uint128.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <system_error>

// Returns the value of the decimal digit c, or 10 or more if c is not one.
static unsigned decimal_digit(char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// Returns the value of the hexadecimal digit c, or 16 if c is not one.
static unsigned hex_digit(char c) {
    unsigned d = decimal_digit(c);
    if (d < 10)
        return d;
    unsigned lower = static_cast<unsigned>(static_cast<unsigned char>(c)) | 0x20u;
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return 16;
}

// Returns whether c may appear between the parentheses after "nan".
static bool is_nan_char(char c) {
    unsigned lower = static_cast<unsigned>(static_cast<unsigned char>(c)) | 0x20u;
    return decimal_digit(c) < 10 || (lower >= 'a' && lower <= 'z') || c == '_';
}

// Returns whether c is the letter lower (given in lower case) in either case.
static bool is_letter(char c, char lower) {
    return (static_cast<unsigned char>(c) | 0x20u) == static_cast<unsigned char>(lower);
}

// Returns whether [p, last) starts with word (given in lower case) in any case.
static bool starts_with_word(const char* p, const char* last, const char* word) {
    for (; *word != '\0'; ++word, ++p)
        if (p == last || !is_letter(*p, *word))
            return false;
    return true;
}

// Returns the bit pattern of d.
static uint64_t bits_of(double d) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Returns the double whose bit pattern is bits.
static double from_bits(uint64_t bits) {
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

static const uint64_t infinity_bits = 0x7FF0000000000000u;
static const uint64_t quiet_nan_bits = 0x7FF8000000000000u;

// A run of decimal digits: where it ends and, modulo 2^64, the number the
// digits before it and the run write together.
struct DigitRun {
    const char* end;
    uint64_t value;
};

// Returns the run of decimal digits at p, appended to the digits that make value.
static DigitRun scan_digits(const char* p, const char* last, uint64_t value) {
    for (; p != last && decimal_digit(*p) < 10; ++p)
        value = value * 10 + decimal_digit(*p);
    return {p, value};
}

// Exponent digits beyond this magnitude no longer change the result, so
// the exponent stops growing there, far from overflowing int64_t even
// after adding the length of any digit run.
static const int64_t exponent_limit = 100000000000000000;

// Returns the exponent after the first digit at p, accumulated with
// saturation, and sets *end past its digits.
static int64_t scan_exponent_digits(const char* p, const char* last, const char** end) {
    int64_t exponent = 0;
    for (; p != last; ++p) {
        unsigned d = decimal_digit(*p);
        if (d >= 10)
            break;
        if (exponent < exponent_limit)
            exponent = exponent * 10 + d;
    }
    *end = p;
    return exponent;
}

// Returns the exponent that follows p if one is there (a marker matching
// letter, an optional sign and at least one digit), moving *p past it;
// otherwise returns 0 and leaves *p alone.
static int64_t scan_exponent(const char** p, const char* last, char letter) {
    const char* q = *p;
    if (q == last || !is_letter(*q, letter))
        return 0;
    ++q;
    bool negative = false;
    if (q != last && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    if (q == last || decimal_digit(*q) >= 10)
        return 0;
    int64_t exponent = scan_exponent_digits(q, last, p);
    return negative ? -exponent : exponent;
}

// Significant digits kept for the slow path: the exact value of a point
// halfway between two doubles never needs more than 767, so beyond these
// only whether any later digit is nonzero matters.
static const size_t kept_digits_max = 800;

// Returns the correctly rounded magnitude of the decimal number whose
// digits are [int_first, int_last) '.' [frac_first, frac_last) times
// 10^exponent.
static double convert_decimal(const char* int_first, const char* int_last, const char* frac_first,
                              const char* frac_last, int64_t exponent) {
    // Room for the kept digits, a sticky digit, 'e', a sign and the exponent.
    char text[kept_digits_max + 16];
    size_t length = 0;
    bool sticky = false;
    int64_t dropped = 0;
    const char* p = int_first;
    const char* end = int_last;
    for (int part = 0; part < 2; ++part) {
        for (; p != end; ++p) {
            if (length == 0 && *p == '0')
                continue;
            if (length < kept_digits_max) {
                text[length++] = *p;
            } else {
                sticky = sticky || *p != '0';
                ++dropped;
            }
        }
        p = frac_first;
        end = frac_last;
    }
    if (length == 0)
        return 0.0;
    exponent = exponent - (frac_last - frac_first) + dropped;
    if (sticky) {
        text[length++] = '1';
        --exponent;
    }
    // The value lies in [10^(order - 1), 10^order).
    int64_t order = exponent + static_cast<int64_t>(length);
    if (order > 309)
        return from_bits(infinity_bits);
    if (order <= -324)
        return 0.0;
    text[length++] = 'e';
    if (exponent < 0) {
        text[length++] = '-';
        exponent = -exponent;
    }
    char reversed[8];
    size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + exponent % 10);
        exponent /= 10;
    } while (exponent != 0 && count < sizeof reversed);
    while (count != 0 && length < sizeof text)
        text[length++] = reversed[--count];
    double value = 0.0;
    std::from_chars_result r =
        std::from_chars(text, text + length, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        return order > 0 ? from_bits(infinity_bits) : 0.0;
    return value;
}

// Returns the correctly rounded magnitude of mantissa * 2^exponent, where
// sticky says whether nonzero bits below the mantissa were dropped.
static double round_binary(uint64_t mantissa, int64_t exponent, bool sticky) {
    if (mantissa == 0)
        return 0.0;
    int shift_left = __builtin_clzll(mantissa);
    mantissa <<= shift_left;
    // The value is 1.f * 2^power.
    int64_t power = exponent - shift_left + 63;
    if (power > 1023)
        return from_bits(infinity_bits);
    // Bits of the 64-bit mantissa below the 53 a double keeps, more below
    // the normal range.
    int64_t drop = power >= -1022 ? 11 : 11 + (-1022 - power);
    if (drop > 64)
        return 0.0;
    uint128 wide = mantissa;
    uint64_t kept = static_cast<uint64_t>(wide >> drop);
    uint128 rest = wide & ((uint128{1} << drop) - 1);
    uint128 half = uint128{1} << (drop - 1);
    if (rest > half || (rest == half && (sticky || (kept & 1) != 0)))
        ++kept;
    // Adding kept, leading bit included, to the biased exponent less one
    // carries a rounding overflow into the exponent; a subnormal rounded up
    // to 2^52 becomes the smallest normal the same way.
    uint64_t biased = power >= -1022 ? static_cast<uint64_t>(power + 1022) : 0;
    uint64_t bits = (biased << 52) + kept;
    if (bits >= infinity_bits)
        return from_bits(infinity_bits);
    return from_bits(bits);
}

// The digits of a hexadecimal constant as far as they are read: the first
// 16 significant ones in the mantissa, whether any later one was nonzero,
// and the binary exponent that places the mantissa.
struct HexDigits {
    uint64_t mantissa;
    int significant;
    bool sticky;
    int64_t exponent;
    bool any_digit;
};

// Adds the hex digit d to h, as a digit of the fraction
// when in_fraction.
static inline void add_hex_digit(HexDigits* h, unsigned d, bool in_fraction) {
    h->any_digit = true;
    if (h->significant < 16) {
        h->mantissa = h->mantissa << 4 | d;
        h->significant += h->mantissa != 0;
        if (in_fraction)
            h->exponent -= 4;
    } else {
        h->sticky = h->sticky || d != 0;
        if (!in_fraction)
            h->exponent += 4;
    }
}

// Returns the end of a hexadecimal floating constant whose digits start
// at p, just past "0x", with *value set to its magnitude, or p if no hex
// digit follows.
static const char* scan_hex_float(const char* p, const char* last, double* value) {
    const char* start = p;
    HexDigits h = {0, 0, false, 0, false};
    unsigned d;
    for (; p != last && (d = hex_digit(*p)) < 16; ++p)
        add_hex_digit(&h, d, false);
    if (p != last && *p == '.') {
        const char* dot = p;
        for (++p; p != last && (d = hex_digit(*p)) < 16; ++p)
            add_hex_digit(&h, d, true);
        if (!h.any_digit)
            p = dot;
    }
    if (!h.any_digit)
        return start;
    h.exponent += scan_exponent(&p, last, 'p');
    *value = round_binary(h.mantissa, h.exponent, h.sticky);
    return p;
}

// Returns where "inf", "infinity" or "nan" at p ends, with *value set to
// it and sign, or first if p starts none of them.
static ScanResult scan_word(const char* first, const char* p, const char* last, uint64_t sign,
                            double* value) {
    if (starts_with_word(p, last, "inf")) {
        p += 3;
        if (starts_with_word(p, last, "inity"))
            p += 5;
        *value = from_bits(infinity_bits | sign);
        return {p, scan_ok};
    }
    if (starts_with_word(p, last, "nan")) {
        p += 3;
        if (p != last && *p == '(') {
            const char* q = p + 1;
            while (q != last && is_nan_char(*q))
                ++q;
            if (q != last && *q == ')')
                p = q + 1;
        }
        *value = from_bits(quiet_nan_bits | sign);
        return {p, scan_ok};
    }
    return {first, scan_invalid};
}

// Returns where the hexadecimal number at p, at "0x", ends, with *value set
// to it and sign.
static ScanResult scan_hex(const char* p, const char* last, uint64_t sign, double* value) {
    double magnitude = 0.0;
    const char* end = scan_hex_float(p + 2, last, &magnitude);
    if (end == p + 2) {
        // "0x" without a hex digit is just the number 0.
        end = p + 1;
    }
    *value = from_bits(bits_of(magnitude) | sign);
    return {end, scan_ok};
}

// Returns where the dimension at first ends, with *value set, or first if
// there is none.
ScanResult scan_dimension(const char* first, const char* last, int64_t* value) {
    uint64_t limit = uint64_t{1} << 31;
    const char* p = first;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == last || decimal_digit(*p) >= 10)
        return {first, scan_invalid};
    unsigned base = 10;
    if (*p == '0') {
        base = 8;
        if (last - p > 2 && is_letter(p[1], 'x') && hex_digit(p[2]) < 16) {
            base = 16;
            p += 2;
        }
    }
    uint64_t magnitude = 0;
    for (; p != last; ++p) {
        unsigned d = hex_digit(*p);
        if (d >= base)
            break;
        magnitude = magnitude * base + d;
        if (magnitude > limit)
            magnitude = limit;
    }
    int64_t signed_magnitude = static_cast<int64_t>(magnitude);
    *value = negative ? -signed_magnitude : signed_magnitude;
    return {p, scan_ok};
}

// Returns where the element at first ends, with *value set, or first if
// there is none.  Kept out of line, so that the short ways that fall back
// on it stay small enough to need no stack frame.
__attribute__((noinline)) ScanResult scan_element(const char* first, const char* last,
                                                  double* value) {
    const char* p = first;
    uint64_t sign = 0;
    if (p != last) {
        // Without branches, as signs come in no order a predictor could learn.
        sign = static_cast<uint64_t>(*p == '-') << 63;
        p += (*p == '-') | (*p == '+');
    }
    if (p == last)
        return {first, scan_invalid};
    if (decimal_digit(*p) >= 10 && *p != '.')
        return scan_word(first, p, last, sign, value);
    if (*p == '0' && last - p > 1 && is_letter(p[1], 'x'))
        return scan_hex(p, last, sign, value);

    const char* int_first = p;
    DigitRun run = scan_digits(p, last, 0);
    p = run.end;
    const char* int_last = p;
    // Without a '.', p is at a byte that is not a digit and the fraction
    // comes out empty; not branching on it keeps the predictor out of it.
    const char* frac_first = p + (p != last && *p == '.');
    run = scan_digits(frac_first, last, run.value);
    const char* frac_last = run.end;
    p = frac_last;
    uint64_t mantissa = run.value;
    ptrdiff_t digit_count = (int_last - int_first) + (frac_last - frac_first);
    if (digit_count == 0)
        return {first, scan_invalid};
    int64_t exponent = 0;
    if (p != last && is_letter(*p, 'e'))
        exponent = scan_exponent(&p, last, 'e');

    double magnitude;
    int64_t power = exponent - (frac_last - frac_first);
    if (digit_count <= 19 && mantissa == 0) {
        magnitude = 0.0;
    } else if (digit_count <= 19 && mantissa <= uint64_t{1} << 53 && power >= -22 && power <= 22) {
        // Both operands are exact, so the one rounding is the correct one
        // (Clinger's fast path).
        magnitude = static_cast<double>(static_cast<int64_t>(mantissa));
        if (power <= 0)
            magnitude /= exact_powers_of_ten[-power];
        else
            magnitude *= exact_powers_of_ten[power];
    } else if (digit_count <= 19 && power > -300 && power < 280) {
        // A value well inside the range of doubles, such as one written
        // with all 17 significant digits: the library's exact conversion of
        // the text as it stands, which needs no copy of its digits.
        magnitude = 0.0;
        std::from_chars(int_first, p, magnitude, std::chars_format::general);
    } else {
        magnitude = convert_decimal(int_first, int_last, frac_first, frac_last, exponent);
    }
    *value = from_bits(bits_of(magnitude) | sign);
    return {p, scan_ok};
}

// Returns where the element after the white space at first ends, as
// ScanRoutines::scan_elements reads one.
static ScanResult scan_next_element_plain(const char* first, const char* limit, const char* last,
                                          double* value) {
    const char* p = first;
    while (p < limit && is_space(*p))
        ++p;
    if (p >= limit)
        return {first, scan_invalid};
    return scan_element(p, last, value);
}

size_t scan_elements_one_by_one(ScanNext scan_next, const char* first, const char* limit,
                                const char* last, double* values, const char** ends,
                                size_t capacity) {
    size_t count = 0;
    const char* p = first;
    while (count < capacity) {
        ScanResult scanned = scan_next(p, limit, last, &values[count]);
        if (scanned.status != scan_ok)
            break;
        p = scanned.ptr;
        ends[count++] = p;
    }
    return count;
}

// Returns how many elements scan_next_element_plain reads one after
// another from first, as ScanRoutines::scan_elements.
static size_t scan_elements_plain(const char* first, const char* limit, const char* last,
                                  double* values, const char** ends, size_t capacity) {
    return scan_elements_one_by_one(scan_next_element_plain, first, limit, last, values, ends,
                                    capacity);
}

// The reader asks once a buffer, and finds one within a few bytes of the
// end, so no wider version pays.
const char* find_last_space(const char* first, const char* last) {
    while (last > first) {
        --last;
        if (is_space(*last))
            return last;
    }
    return nullptr;
}

LineBreaks count_line_breaks_plain(const char* first, const char* last) {
    LineBreaks breaks = {0, nullptr};
    for (const char* p = first; p != last; ++p) {
        if (*p == '\n') {
            ++breaks.count;
            breaks.last = p;
        }
    }
    return breaks;
}

const ScanRoutines plain_scan_routines = {
    scan_elements_plain,
    count_line_breaks_plain,
};
