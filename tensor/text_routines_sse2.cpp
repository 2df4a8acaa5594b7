// The text routines with SSE2, which every x86-64 processor has: 16 bytes
// a step.  A decimal number of at most 15 digits, with or without a point
// and followed by white space, is read from one load; anything else goes
// to the scalar scanner.
#include "tensor/text_routines.h"

#include "tensor/value_formatter.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// Returns the 16 bytes at p, which need no alignment.
static inline __m128i load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Returns the bits of the white-space bytes of v: space, \t, \n, \v, \f and \r.
static inline unsigned space_bits(__m128i v) {
    __m128i controls = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(controls, _mm_set1_epi8('\r' - '\t')), controls);
    __m128i space = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, space)));
}

// Returns whether c is white space.
static inline bool is_space(char c) {
    unsigned byte = static_cast<unsigned char>(c);
    return byte <= ' ' && (uint64_t{0x100003E00} >> byte & 1) != 0;
}

// Sixteen bytes of all ones, then sixteen zeros: the 16 bytes from
// ones_then_zeros + 16 - n keep the first n bytes of a vector.
alignas(16) static const unsigned char ones_then_zeros[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Returns a vector whose first n bytes (n from 0 to 16) are all ones and
// whose others are zero.
static inline __m128i first_bytes(unsigned n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ones_then_zeros + 16 - n));
}

// The powers of ten a double holds exactly that divide the 15 digits.
static const double powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Returns where the element at first ends, as scan_element.
static inline ScanResult scan_short_element(const char* first, const char* last, double* value) {
    // Room for a sign, the 16 bytes after it and the byte after those.
    if (last - first > 18) {
        uint64_t sign = static_cast<uint64_t>(*first == '-') << 63;
        const char* p = first + ((*first == '-') | (*first == '+'));
        __m128i bytes = load(p);
        __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        unsigned digits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
        unsigned points =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
        // The bits above the 16 are set in ~digits, so each count stops.
        unsigned int_count = static_cast<unsigned>(__builtin_ctz(~digits));
        unsigned point = points >> int_count & 1;
        // Without a point the byte at int_count is no digit, and the
        // fraction comes out empty.
        unsigned frac_count = static_cast<unsigned>(__builtin_ctz(~digits >> (int_count + point)));
        unsigned count = int_count + frac_count;
        unsigned end = count + point;
        // From 1 to 15 digits, and white space after them, where no number
        // could go on.
        if (count - 1 < 15 && is_space(p[end])) {
            // The digits without the point, first the whole ones, then
            // zeros up to 15 places: the integer V written by them is below
            // 10^15, so a double holds it exactly, and the number is
            // V / 10^(15 - int_count), again an exact double.  So the one
            // rounding of the division is the correct one.
            __m128i whole = first_bytes(int_count);
            __m128i shifted = _mm_srli_si128(values, 1);
            __m128i kept =
                _mm_or_si128(_mm_and_si128(whole, values), _mm_andnot_si128(whole, shifted));
            kept = _mm_and_si128(kept, first_bytes(count));
            // Pairs, fours, then V's first eight digits and its last seven
            // (the sixteenth byte is zero): digit j counts 10^(14 - j).
            __m128i zero = _mm_setzero_si128();
            __m128i pairs =
                _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(kept, zero),
                                               _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1)),
                                _mm_madd_epi16(_mm_unpackhi_epi8(kept, zero),
                                               _mm_setr_epi16(10, 1, 10, 1, 10, 1, 1, 0)));
            __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 10, 1));
            __m128i halves = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                                            _mm_setr_epi16(10000, 1, 1000, 1, 0, 0, 0, 0));
            uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(halves));
            uint64_t number = (both & 0xFFFFFFFFu) * 10000000 + (both >> 32);
            double magnitude =
                static_cast<double>(static_cast<int64_t>(number)) / powers_of_ten[15 - int_count];
            uint64_t bits = 0;
            memcpy(&bits, &magnitude, sizeof bits);
            bits |= sign;
            memcpy(value, &bits, sizeof bits);
            return {p + end, scan_ok};
        }
    }
    return scan_element(first, last, value);
}

// Returns where the element at first ends, as scan_element.
static ScanResult scan_element_sse2(const char* first, const char* last, double* value) {
    return scan_short_element(first, last, value);
}

// Returns the first byte from p on that is not white space, or limit when
// there is none before it: skip_space past a run longer than 16 bytes.
__attribute__((noinline)) static const char* skip_long_space(const char* p, const char* limit,
                                                             const char* last) {
    while (last - p >= 16 && p < limit) {
        unsigned spaces = space_bits(load(p));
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
        unsigned spaces = space_bits(load(p));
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
// TextRoutines::scan_next_element.
static ScanResult scan_next_element_sse2(const char* first, const char* limit, const char* last,
                                         double* value) {
    const char* p = skip_space(first, limit, last);
    if (p == limit)
        return {first, scan_invalid};
    return scan_short_element(p, last, value);
}

// Returns the last white-space byte in [first, last), or nullptr.
static const char* find_last_space_sse2(const char* first, const char* last) {
    while (last - first >= 16) {
        unsigned spaces = space_bits(load(last - 16));
        if (spaces != 0)
            return last - 16 + (31 - __builtin_clz(spaces));
        last -= 16;
    }
    while (last > first) {
        --last;
        if (is_space(*last))
            return last;
    }
    return nullptr;
}

// Returns the line breaks in [first, last).
static LineBreaks count_line_breaks_sse2(const char* first, const char* last) {
    LineBreaks breaks = {0, nullptr};
    const __m128i line_break = _mm_set1_epi8('\n');
    const char* p = first;
    while (last - p >= 16) {
        // Each byte of the sums counts the breaks in its column, at most
        // 255 blocks before they are added up.
        __m128i sums = _mm_setzero_si128();
        for (int blocks = 0; blocks < 255 && last - p >= 16; ++blocks, p += 16)
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(load(p), line_break));
        __m128i totals = _mm_sad_epu8(sums, _mm_setzero_si128());
        breaks.count +=
            static_cast<uint64_t>(_mm_cvtsi128_si64(totals)) +
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(totals, totals)));
    }
    for (; p != last; ++p)
        breaks.count += *p == '\n';
    if (breaks.count == 0)
        return breaks;
    // The last one, searched from the end.
    p = last;
    while (p - first >= 16) {
        unsigned found =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(p - 16), line_break)));
        if (found != 0) {
            breaks.last = p - 16 + (31 - __builtin_clz(found));
            return breaks;
        }
        p -= 16;
    }
    while (*--p != '\n') {
    }
    breaks.last = p;
    return breaks;
}

const TextRoutines sse2_text_routines = {
    "sse2",
    scan_element_sse2,
    scan_next_element_sse2,
    find_last_space_sse2,
    count_line_breaks_sse2,
    format_values,
};
