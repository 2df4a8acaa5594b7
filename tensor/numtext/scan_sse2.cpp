// The scanning routines with SSE2, which every x86-64 processor has: 16
// bytes a step.  A decimal number of at most 15 digits, with or without a
// point, that ends at white space (or another byte no number goes on with)
// is read from one load.  Anything else goes to the slow path, which the
// AVX2 version shares: a decimal number of at most 15 digits whose power of
// ten a double holds exactly by one rounding, any other number as the plain
// scanner reads it.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/versions.h"
#include "tensor/numtext/x86_shared.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// Returns the integer of the decimal digits [first, last) and then those
// of [more_first, more_last), at most 19 digits in all, which 64 bits hold.
static uint64_t digits_value(const char* first, const char* last, const char* more_first,
                             const char* more_last) {
    uint64_t value = 0;
    for (const char* p = first; p != last; ++p)
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    for (const char* p = more_first; p != more_last; ++p)
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    return value;
}

// Returns the end of the element at p that has no sign, with *magnitude
// set to its value, or p if there is none, as scan_magnitude: a decimal
// number by Clinger's fast path where it holds, any other number as the
// plain scanner reads it.  Out of line, so that scan_any_element stays
// small enough to go inline into the loops of the fast paths.
__attribute__((noinline)) static const char* scan_magnitude_sse2(const char* p, const char* last,
                                                                 double* magnitude) {
    DecimalText text;
    bool hexadecimal = last - p > 1 && p[0] == '0' && is_letter(p[1], 'x');
    if (hexadecimal || !read_decimal_text(p, last, &text))
        return scan_magnitude(p, last, magnitude);
    ptrdiff_t fraction_digits = text.frac_last - text.frac_first;
    ptrdiff_t digit_count = (text.int_last - text.int_first) + fraction_digits;
    int64_t power = text.exponent - fraction_digits;
    if (digit_count <= 15 && power >= -22 && power <= 22) {
        // The value is the integer of the digits times 10^power.  Fifteen
        // digits stay below 10^15 < 2^53, so a double holds them exactly,
        // as it holds every power of ten up to 10^22, and the one rounding
        // of the product or the quotient is the correct one (Clinger's
        // fast path).
        *magnitude = static_cast<double>(
            digits_value(text.int_first, text.int_last, text.frac_first, text.frac_last));
        if (power < 0)
            *magnitude /= exact_powers_of_ten[-power];
        else
            *magnitude *= exact_powers_of_ten[power];
    } else {
        *magnitude = decimal_value(&text);
    }
    return text.end;
}

// Returns where the element at first ends, as scan_element.  The sign
// comes from sign_table, without a branch, as signs come in no order a
// predictor could learn.
ScanResult scan_any_element(const char* first, const char* last, double* value) {
    if (first == last)
        return {first, scan_invalid};
    unsigned char first_byte = static_cast<unsigned char>(*first);
    const char* p = first + sign_table.length[first_byte];
    const char* end = scan_magnitude_sse2(p, last, value);
    if (end == p)
        return {first, scan_invalid};
    store_signed(*value, sign_table.bits[first_byte], value);
    return {end, scan_ok};
}

// Returns where the element at token ends, as scan_element, where token
// is length bytes long (up to 15), a byte of end_bits follows it, and
// [token, last) holds at least 17 bytes.
static inline ScanResult scan_token(const char* token, unsigned length, const char* last,
                                    double* value) {
    if (read_short_token(token, load16(token), length, byte_constant_table(), value))
        return {token + length, scan_ok};
    return scan_any_element(token, last, value);
}

// Returns where the element at first ends, as scan_element.  The end of
// the token comes from where the white space starts, which is known early,
// so that the next token's search need not wait for the number's digits.
static ScanResult scan_element_sse2(const char* first, const char* last, double* value) {
    if (last - first >= 17) {
        unsigned length = static_cast<unsigned>(
            __builtin_ctz(end_bits(load16(first), byte_constant_table()) | 0x10000u));
        if (length < 16)
            return scan_token(first, length, last, value);
    }
    return scan_any_element(first, last, value);
}

// Returns the first byte from p on that is not white space, or limit when
// there is none before it: skip_space past a run longer than 16 bytes.
__attribute__((noinline)) static const char* skip_long_space(const char* p, const char* limit,
                                                             const char* last) {
    while (last - p >= 16 && p < limit) {
        unsigned spaces = space_bits(load16(p), byte_constant_table());
        if (spaces != 0xFFFFu) {
            p += __builtin_ctz(~spaces);
            return p < limit ? p : limit;
        }
        p += 16;
    }
    while (p < limit && is_space(*p))
        ++p;
    return p < limit ? p : limit;
}

// Returns the first byte from p on that is not white space, or limit when
// there is none before it.
static inline const char* skip_space(const char* p, const char* limit, const char* last) {
    if (last - p >= 16) {
        unsigned spaces = space_bits(load16(p), byte_constant_table());
        if (spaces == 0xFFFFu)
            return skip_long_space(p + 16, limit, last);
        p += __builtin_ctz(~spaces);
        return p < limit ? p : limit;
    }
    while (p < limit && is_space(*p))
        ++p;
    return p;
}

// Returns where the element after the white space at first ends, as
// ScanRoutines::scan_elements reads one: the cases the short one below leaves,
// out of line so that it needs no stack frame.
__attribute__((noinline)) static ScanResult
scan_next_element_long(const char* first, const char* limit, const char* last, double* value) {
    if (last - first >= 33) {
        const __m128i* constant = byte_constant_table();
        unsigned spaces = space_bits(load16(first), constant);
        unsigned start = static_cast<unsigned>(__builtin_ctz(~spaces));
        unsigned length = static_cast<unsigned>(__builtin_ctz((spaces | 0x10000u) >> start));
        const char* token = first + start;
        if (start + length < 16 && token < limit)
            return scan_token(token, length, last, value);
    }
    const char* p = skip_space(first, limit, last);
    if (p >= limit)
        return {first, scan_invalid};
    return scan_element_sse2(p, last, value);
}

// Returns where the element after the white space at first ends, as
// ScanRoutines::scan_elements reads one.  The white space is usually one
// byte, and then the token's place is taken for granted, so that its load
// need not wait for the bits of the white space.
ScanResult scan_next_element_sse2(const char* first, const char* limit, const char* last,
                                  double* value) {
    const char* token = first + 1;
    if (last - first >= 33 && token < limit) {
        const __m128i* constant = byte_constant_table();
        unsigned spaces = space_bits(load16(first), constant);
        if ((spaces & 3) == 1) {
            unsigned length =
                static_cast<unsigned>(__builtin_ctz(end_bits(load16(token), constant) | 0x10000u));
            if (length < 16)
                return scan_token(token, length, last, value);
        }
    }
    return scan_next_element_long(first, limit, last, value);
}

// The bytes scan_elements_sse2 classifies at a time, a bit each in the
// 64-bit words of WindowBits.
static const ptrdiff_t window_size = 64;

// The bytes of a window, a bit for each, the first byte in the lowest bit.
struct WindowBits {
    uint64_t space;  // white space
    uint64_t other;  // neither white space nor a digit, a point or a minus
    uint64_t points; // '.'
    uint64_t minus;  // '-'
};

// Adds the bits of the 16 bytes at p, shifted by shift, to *bits.
static inline void add_window_bits(const char* p, unsigned shift, const __m128i* c,
                                   WindowBits* bits) {
    __m128i v = load16(p);
    __m128i space = space_bytes(v, c);
    __m128i digit = digit_bytes(v, c);
    __m128i point = _mm_cmpeq_epi8(v, c[points]);
    __m128i minus = _mm_cmpeq_epi8(v, c[minuses]);
    __m128i known = _mm_or_si128(_mm_or_si128(space, digit), _mm_or_si128(point, minus));
    bits->space |= static_cast<uint64_t>(_mm_movemask_epi8(space)) << shift;
    bits->other |= static_cast<uint64_t>(_mm_movemask_epi8(known) ^ 0xFFFF) << shift;
    bits->points |= static_cast<uint64_t>(_mm_movemask_epi8(point)) << shift;
    bits->minus |= static_cast<uint64_t>(_mm_movemask_epi8(minus)) << shift;
}

static inline WindowBits window_bits(const char* p) {
    const __m128i* c = byte_constant_table();
    WindowBits bits = {0, 0, 0, 0};
    for (unsigned part = 0; part < 4; ++part)
        add_window_bits(p + 16 * part, 16 * part, c, &bits);
    return bits;
}

// Returns the number of zero bits below the lowest one bit of bits, 64
// when there is none.
static inline unsigned zeros_below(uint64_t bits) {
    return bits == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(bits));
}

static inline uint64_t low_bits(uint64_t bits, unsigned length) {
    return length >= 64 ? bits : bits & ((uint64_t{1} << length) - 1);
}

// Returns how many elements scan_next_element_sse2 reads one after another
// from first, as ScanRoutines::scan_elements.  Each window of 64 bytes is
// classified first, and its tokens are then read one after another from
// the bits, each a short decimal number from one load, so that no token's
// search waits for the end of the number before it; the first token that
// is no short number goes to the plain scanner, and the windows go on from
// its end.
static size_t scan_elements_sse2(const char* first, const char* limit, const char* last,
                                 double* values, const char** ends, size_t capacity) {
    size_t count = 0;
    const char* p = first;
    while (count < capacity && last - p >= window_size + 16) {
        WindowBits bits = window_bits(p);
        // A token starts after white space, or at p, where the last one
        // ended or white space does.
        uint64_t starts = ~bits.space & (bits.space << 1 | 1);
        // A minus inside a token ends the number before it.
        uint64_t refused = bits.other | (bits.minus & ~starts);
        const char* next = p + window_size;
        bool slow_path = false;
        for (; starts != 0; starts &= starts - 1) {
            unsigned start = zeros_below(starts);
            const char* token = p + start;
            if (token >= limit)
                return count;
            uint64_t after = bits.space >> start;
            if (after == 0 && start != 0) {
                next = token;
                break;
            }
            // 64 when no white space ends the token in the window.
            unsigned length = zeros_below(after);
            uint64_t token_points = low_bits(bits.points >> start, length);
            uint64_t sign = (bits.minus >> start) & 1;
            bool is_short = length <= 15 && low_bits(refused >> start, length) == 0 &&
                            (token_points & (token_points - 1)) == 0 &&
                            length > sign + (token_points != 0 ? 1 : 0);
            if (!is_short) {
                next = token;
                slow_path = true;
                break;
            }
            unsigned point_place = zeros_below(token_points | uint64_t{1} << length);
            store_signed(short_magnitude(load16(token), length, point_place, byte_constant_table()),
                         sign << 63, &values[count]);
            ends[count] = token + length;
            if (++count == capacity)
                return count;
        }
        if (slow_path) {
            ScanResult scanned = scan_any_element(next, last, &values[count]);
            if (scanned.status != scan_ok)
                return count;
            next = scanned.ptr;
            ends[count++] = next;
        }
        p = next;
    }
    return count + scan_elements_one_by_one(scan_next_element_sse2, p, limit, last, values + count,
                                            ends + count, capacity - count);
}

static inline unsigned break_bits(const char* p) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), _mm_set1_epi8('\n'))));
}

// Returns the line breaks in the blocks of 16 bytes from p, at most 255:
// each byte of the sums counts the breaks in its column.
static uint64_t count_block_breaks(const char* p, size_t blocks) {
    __m128i sums = _mm_setzero_si128();
    for (size_t block = 0; block < blocks; ++block, p += 16)
        sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(load16(p), _mm_set1_epi8('\n')));
    __m128i totals = _mm_sad_epu8(sums, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si64(totals)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(totals, totals)));
}

LineBreaks count_line_breaks_sse2(const char* first, const char* last) {
    LineBreaks breaks = {0, nullptr};
    const char* p = first;
    size_t whole = static_cast<size_t>((last - first) / 16);
    while (whole != 0) {
        size_t count = whole < 255 ? whole : 255;
        breaks.count += count_block_breaks(p, count);
        p += 16 * count;
        whole -= count;
    }
    // The bytes short of a block, and the last break when they hold one.
    LineBreaks tail = count_line_breaks_plain(p, last);
    breaks.count += tail.count;
    if (tail.last != nullptr || breaks.count == 0) {
        breaks.last = tail.last;
        return breaks;
    }
    // Otherwise the last break lies in the blocks, which end at p.
    for (;;) {
        p -= 16;
        unsigned found = break_bits(p);
        if (found != 0) {
            breaks.last = p + (31 - __builtin_clz(found));
            return breaks;
        }
    }
}

// Returns what decode_utf16_plain returns, eight units at a time where
// they are all below 0x80, as numbers and the white space between them
// are: those pack into their low bytes.
static size_t decode_utf16_sse2(const unsigned char* first, const unsigned char* last,
                                bool big_endian, char* out, const unsigned char** next) {
    const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    char* text = out;
    const unsigned char* p = first;
    while (last - p >= 16) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (big_endian)
            units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
        __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, above_ascii), _mm_setzero_si128());
        if (_mm_movemask_epi8(ascii) != 0xFFFF) {
            text += decode_utf16_plain(p, p + 16, big_endian, text, &p);
            continue;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(text), _mm_packus_epi16(units, units));
        text += 8;
        p += 16;
    }
    text += decode_utf16_plain(p, last, big_endian, text, next);
    return static_cast<size_t>(text - out);
}

const ScanRoutines scan_routines_sse2 = {
    scan_elements_sse2,
    count_line_breaks_sse2,
    decode_utf16_sse2,
};
