// The plain version of the scanning routines, the reference the other
// versions are held to, as it is held itself to the C library's strtod in
// the C locale, its oracle in the tests and fuzzing (where glibc's rounds
// wrongly, exact arithmetic decides).  The numbers are read as the
// README's syntax says, byte by byte, and its value is the library's
// exact conversion (std::from_chars) of the text so read.  The wider versions
// take from here what their fast paths leave.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/versions.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>

static const double infinity = std::numeric_limits<double>::infinity();

// Returns the value of the hexadecimal digit c, or 16 if c is not one.
static unsigned hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

// Returns whether [p, last) starts with word (given in lower case) in any case.
static bool starts_with_word(const char* p, const char* last, const char* word) {
    for (; *word != '\0'; ++word, ++p)
        if (p == last || !is_letter(*p, *word))
            return false;
    return true;
}

double value_out_of_range(const DecimalText* text) {
    // The place of the first digit other than 0 tells the order of the
    // number: it lies in [10^(order - 1), 10^order).  The first digit
    // before the point counts 10^(place - 1).
    int64_t place = text->int_last - text->int_first;
    for (const char* p = text->int_first; p != text->int_last; ++p, --place)
        if (*p != '0')
            return text->exponent + place > 0 ? infinity : 0.0;
    for (const char* p = text->frac_first; p != text->frac_last; ++p, --place)
        if (*p != '0')
            return text->exponent + place > 0 ? infinity : 0.0;
    return 0.0;
}

// Returns the end of the decimal number at p, with *magnitude set to it,
// or p if neither its integer part nor its fraction has a digit.
static const char* scan_decimal(const char* p, const char* last, double* magnitude) {
    DecimalText text;
    if (!read_decimal_text(p, last, &text))
        return p;
    *magnitude = decimal_value(&text);
    return text.end;
}

static const char* skip_hex_digits(const char* p, const char* last) {
    while (p != last && hex_digit_value(*p) < 16)
        ++p;
    return p;
}

// Returns infinity or 0, as the hexadecimal number of the digits from
// first up to its exponent, whose value exponent_value is, is too large or
// too small: the place of its first digit other than 0 tells its order.
static double hex_out_of_range(const char* first, const char* exponent_at, int64_t exponent_value) {
    int64_t order = exponent_value + 4 * (skip_hex_digits(first, exponent_at) - first);
    for (const char* p = first; p != exponent_at; ++p) {
        if (*p == '.')
            continue;
        if (*p != '0')
            return order > 0 ? infinity : 0.0;
        order -= 4;
    }
    return 0.0;
}

// Returns the end of the hexadecimal number at p, at "0x", with *magnitude
// set to it: the library's exact conversion of its text, which is read
// here as far as it goes.  "0x" with no hex digit after it is the number
// 0, which ends after the 0.
static const char* scan_hex(const char* p, const char* last, double* magnitude) {
    const char* digits = p + 2;
    const char* point = skip_hex_digits(digits, last);
    const char* end = point;
    if (end != last && *end == '.')
        end = skip_hex_digits(end + 1, last);
    *magnitude = 0.0;
    if (end - digits == (end != point ? 1 : 0))
        return p + 1;
    const char* exponent_at = end;
    int64_t exponent = scan_exponent(&end, last, 'p');
    std::from_chars_result converted =
        std::from_chars(digits, end, *magnitude, std::chars_format::hex);
    if (converted.ec == std::errc::result_out_of_range)
        *magnitude = hex_out_of_range(digits, exponent_at, exponent);
    return end;
}

// Returns the end of "inf", "infinity" or "nan" at p, with *magnitude set
// to it, or p if none of them is there.
static const char* scan_word(const char* p, const char* last, double* magnitude) {
    if (starts_with_word(p, last, "infinity")) {
        *magnitude = infinity;
        return p + 8;
    }
    if (starts_with_word(p, last, "inf")) {
        *magnitude = infinity;
        return p + 3;
    }
    if (!starts_with_word(p, last, "nan"))
        return p;
    *magnitude = std::numeric_limits<double>::quiet_NaN();
    const char* end = p + 3;
    if (end != last && *end == '(') {
        const char* q = end + 1;
        while (q != last && is_nan_payload(*q))
            ++q;
        if (q != last && *q == ')')
            end = q + 1;
    }
    return end;
}

// Returns where the dimension at first ends, with *value set, or first if
// there is none.
ScanResult scan_dimension(const char* first, const char* last, int64_t* value) {
    uint64_t limit = uint64_t{1} << 31;
    const char* p = first;
    bool negative = skip_sign(&p, last);
    if (p == last || !is_decimal_digit(*p))
        return {first, scan_invalid};
    unsigned base = 10;
    if (*p == '0') {
        base = 8;
        if (last - p > 2 && is_letter(p[1], 'x') && hex_digit_value(p[2]) < 16) {
            base = 16;
            p += 2;
        }
    }
    uint64_t magnitude = 0;
    for (; p != last && hex_digit_value(*p) < base; ++p) {
        magnitude = magnitude * base + hex_digit_value(*p);
        if (magnitude > limit)
            magnitude = limit;
    }
    int64_t signed_magnitude = static_cast<int64_t>(magnitude);
    *value = negative ? -signed_magnitude : signed_magnitude;
    return {p, scan_ok};
}

const char* scan_magnitude(const char* p, const char* last, double* magnitude) {
    if (p == last)
        return p;
    if (*p == '0' && last - p > 1 && is_letter(p[1], 'x'))
        return scan_hex(p, last, magnitude);
    if (is_decimal_digit(*p) || *p == '.')
        return scan_decimal(p, last, magnitude);
    return scan_word(p, last, magnitude);
}

// Returns where the element at first ends, with *value set, or first if
// there is none.
ScanResult scan_element(const char* first, const char* last, double* value) {
    const char* p = first;
    bool negative = skip_sign(&p, last);
    double magnitude = 0.0;
    const char* end = scan_magnitude(p, last, &magnitude);
    if (end == p)
        return {first, scan_invalid};
    // Negation flips the sign bit alone, of zeros and NaNs too.
    *value = negative ? -magnitude : magnitude;
    return {end, scan_ok};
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

// Returns the unit at p, whose two bytes come in the order big_endian says.
static inline unsigned unit_at(const unsigned char* p, bool big_endian) {
    return big_endian ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

// Returns where the UTF-8 of character ends, stored at out.
static char* put_utf8(unsigned character, char* out) {
    if (character < 0x80) {
        *out++ = static_cast<char>(character);
    } else if (character < 0x800) {
        *out++ = static_cast<char>(0xC0 | character >> 6);
        *out++ = static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        *out++ = static_cast<char>(0xE0 | character >> 12);
        *out++ = static_cast<char>(0x80 | (character >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (character & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | character >> 18);
        *out++ = static_cast<char>(0x80 | (character >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (character >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (character & 0x3F));
    }
    return out;
}

size_t decode_utf16_plain(const unsigned char* first, const unsigned char* last, bool big_endian,
                          char* out, const unsigned char** next) {
    char* text = out;
    const unsigned char* p = first;
    while (last - p >= 2) {
        unsigned unit = unit_at(p, big_endian);
        unsigned character = unit;
        const unsigned char* after = p + 2;
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (last - p < 4)
                break;
            unsigned low = unit_at(p + 2, big_endian);
            if (low >= 0xDC00 && low < 0xE000) {
                character = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                after = p + 4;
            } else {
                character = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            character = 0xFFFD;
        }
        text = put_utf8(character, text);
        p = after;
    }
    *next = p;
    return static_cast<size_t>(text - out);
}

const ScanRoutines scan_routines_plain = {
    scan_elements_plain,
    count_line_breaks_plain,
    decode_utf16_plain,
};
