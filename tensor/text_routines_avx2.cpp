// The text routines with AVX2, for the processors that have it (the one
// place that chooses a version asks): 32 bytes a step over white space and
// line breaks, and the SSE2 way of reading a short decimal number with the
// fewer and shorter steps of the newer instructions.  Every function here
// is compiled for AVX2 on its own, as the rest of the program must run on
// any x86-64 processor.
#include "tensor/text_routines.h"

#include "tensor/value_formatter.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define TENZOR_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// The constant vectors the short ways use, read from memory through a
// pointer the compiler cannot see through: for AVX2 it would build each
// vector of equal bytes from an immediate, three instructions every time.
enum ByteConstant {
    zero_digits,
    nines,
    points,
    tabs,
    control_spans, // \r - \t
    blanks,
    bangs,        // '!', the first byte after the space
    pair_weights, // 10, 1, 10, 1 ... 10, 1, 1, 0 in bytes
    four_weights, // 100, 1, 100, 1, 100, 1, 10, 1 in 16-bit lanes
    half_weights, // 10^4 and 10^3 in the low halves of the 64-bit lanes
    top_weight,   // 10^7 in the low half of the first 64-bit lane
    byte_constant_count,
};

#define TENZOR_SIXTEEN(b)                                                                          \
    { b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b }
alignas(16) static const unsigned char byte_constants[byte_constant_count][16] = {
    TENZOR_SIXTEEN('0'),
    TENZOR_SIXTEEN(9),
    TENZOR_SIXTEEN('.'),
    TENZOR_SIXTEEN('\t'),
    TENZOR_SIXTEEN('\r' - '\t'),
    TENZOR_SIXTEEN(' '),
    TENZOR_SIXTEEN('!'),
    {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 1, 0},
    {100, 0, 1, 0, 100, 0, 1, 0, 100, 0, 1, 0, 10, 0, 1, 0},
    {0x10, 0x27, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0},
    {0x80, 0x96, 0x98, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
#undef TENZOR_SIXTEEN

// Returns the table of byte constants, hidden from the optimizer.
TENZOR_AVX2 static inline const __m128i* byte_constant_table() {
    const __m128i* table = reinterpret_cast<const __m128i*>(byte_constants);
    __asm__("" : "+r"(table));
    return table;
}

// Returns the 16 bytes at p, which need no alignment.
TENZOR_AVX2 static inline __m128i load16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Returns the 32 bytes at p, which need no alignment.
TENZOR_AVX2 static inline __m256i load32(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Returns v with its white-space bytes (space, \t, \n, \v, \f and \r) all
// ones and its other bytes zero.
TENZOR_AVX2 static inline __m128i space_bytes(__m128i v, const __m128i* constant) {
    __m128i controls = _mm_sub_epi8(v, constant[tabs]);
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(controls, constant[control_spans]), controls);
    return _mm_or_si128(control, _mm_cmpeq_epi8(v, constant[blanks]));
}

// Returns the bits of the white-space bytes of v.
TENZOR_AVX2 static inline unsigned space_bits(__m128i v, const __m128i* constant) {
    return static_cast<unsigned>(_mm_movemask_epi8(space_bytes(v, constant)));
}

// Returns the bits of the white-space bytes of v.
TENZOR_AVX2 static inline unsigned space_bits(__m256i v) {
    __m256i controls = _mm256_sub_epi8(v, _mm256_set1_epi8('\t'));
    __m256i control =
        _mm256_cmpeq_epi8(_mm256_min_epu8(controls, _mm256_set1_epi8('\r' - '\t')), controls);
    __m256i space = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(control, space)));
}

// Returns the bits of the bytes of v with which no number goes on: white
// space, the other control bytes, and those from 0x80 on.  The short ways
// end a number at the first of them, as it would end there anyway.
TENZOR_AVX2 static inline unsigned end_bits(__m128i v, const __m128i* constant) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(constant[bangs], v)));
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
TENZOR_AVX2 static inline __m128i first_bytes(unsigned n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ones_then_zeros + 16 - n));
}

// The powers of ten a double holds exactly that divide the 15 digits.
static const double powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Returns where the element at token ends, as scan_element, where token
// is length bytes long (up to 15), a byte of end_bits follows it, and
// [token, last) holds at least 17 bytes.
TENZOR_AVX2 static inline ScanResult scan_token(const char* token, unsigned length,
                                                const char* last, double* value) {
    const __m128i* constant = byte_constant_table();
    __m128i bytes = load16(token);
    __m128i values = _mm_sub_epi8(bytes, constant[zero_digits]);
    __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(values, constant[nines]), values);
    __m128i point = _mm_cmpeq_epi8(bytes, constant[points]);
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(digit));
    unsigned point_bits = static_cast<unsigned>(_mm_movemask_epi8(point));
    // The token is a sign or not, then digits with at most one point among
    // them, and at least one digit.
    unsigned token_bits = _bzhi_u32(0xFFFFu, length);
    unsigned char first_byte = static_cast<unsigned char>(*token);
    unsigned sign_bit = sign_table.length[first_byte];
    unsigned token_points = point_bits & token_bits;
    bool is_number = ((digits | token_points | sign_bit) & token_bits) == token_bits &&
                     _blsr_u32(token_points) == 0 && (digits & token_bits) != 0;
    if (is_number) {
        // The number as in the SSE2 version: P / 10^(15 - q), P from the
        // digits of the 15 places, ten times their value after the point.
        unsigned point_place = static_cast<unsigned>(__builtin_ctz(point_bits | 1u << length));
        __m128i kept = _mm_and_si128(values, _mm_and_si128(digit, first_bytes(length)));
        // Nine times a digit, below 82: shifting lanes of 16 bits moves no
        // bit into the next byte.
        __m128i nine_times = _mm_add_epi8(_mm_slli_epi16(kept, 3), kept);
        kept = _mm_add_epi8(kept, _mm_andnot_si128(first_bytes(point_place), nine_times));
        // Pairs (at most 990), fours (at most 99990) of the 15 places.
        __m128i pairs = _mm_maddubs_epi16(kept, constant[pair_weights]);
        __m128i fours = _mm_madd_epi16(pairs, constant[four_weights]);
        // P's first eight places and its last seven, and then P.
        __m128i halves =
            _mm_add_epi64(_mm_mul_epu32(fours, constant[half_weights]), _mm_srli_epi64(fours, 32));
        __m128i whole_number = _mm_add_epi64(_mm_mul_epu32(halves, constant[top_weight]),
                                             _mm_unpackhi_epi64(halves, halves));
        uint64_t number = static_cast<uint64_t>(_mm_cvtsi128_si64(whole_number));
        double magnitude =
            static_cast<double>(static_cast<int64_t>(number)) / powers_of_ten[15 - point_place];
        uint64_t bits = 0;
        memcpy(&bits, &magnitude, sizeof bits);
        bits |= sign_table.bits[first_byte];
        memcpy(value, &bits, sizeof bits);
        return {token + length, scan_ok};
    }
    return scan_element(token, last, value);
}

// Returns where the element at first ends, as scan_element.  The end of
// the token comes from where the white space starts, which is known early,
// so that the next token's search need not wait for the number's digits.
TENZOR_AVX2 static ScanResult scan_element_avx2(const char* first, const char* last,
                                                double* value) {
    if (last - first >= 17) {
        unsigned length = static_cast<unsigned>(
            __builtin_ctz(end_bits(load16(first), byte_constant_table()) | 0x10000u));
        if (length < 16)
            return scan_token(first, length, last, value);
    }
    return scan_element(first, last, value);
}

// Returns the first byte from p on that is not white space, or limit when
// there is none before it: skip_space past a run longer than 16 bytes.
// Kept out of line, as the only user of the 32-byte registers on the way
// of every element, which would need clearing and a realigned stack.
TENZOR_AVX2 __attribute__((noinline)) static const char*
skip_long_space(const char* p, const char* limit, const char* last) {
    while (last - p >= 32 && p < limit) {
        unsigned spaces = space_bits(load32(p));
        if (spaces != 0xFFFFFFFFu) {
            p += __builtin_ctz(~spaces);
            return p < limit ? p : limit;
        }
        p += 32;
    }
    while (p < limit && is_space(*p))
        ++p;
    return p < limit ? p : limit;
}

// Returns the first byte from p on that is not white space, or limit when
// there is none before it.
TENZOR_AVX2 static inline const char* skip_space(const char* p, const char* limit,
                                                 const char* last) {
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
// TextRoutines::scan_next_element: the cases the short one below leaves,
// out of line so that it needs no stack frame.
TENZOR_AVX2 __attribute__((noinline)) static ScanResult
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
    return scan_element_avx2(p, last, value);
}

// Returns where the element after the white space at first ends, as
// TextRoutines::scan_next_element.  The white space is usually one byte,
// and then the token's place is taken for granted, so that its load need
// not wait for the bits of the white space.
TENZOR_AVX2 static ScanResult scan_next_element_avx2(const char* first, const char* limit,
                                                     const char* last, double* value) {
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

// Returns the last white-space byte in [first, last), or nullptr.
TENZOR_AVX2 static const char* find_last_space_avx2(const char* first, const char* last) {
    while (last - first >= 32) {
        unsigned spaces = space_bits(load32(last - 32));
        if (spaces != 0)
            return last - 32 + (31 - __builtin_clz(spaces));
        last -= 32;
    }
    while (last > first) {
        --last;
        if (is_space(*last))
            return last;
    }
    return nullptr;
}

// Returns the line breaks in [first, last).
TENZOR_AVX2 static LineBreaks count_line_breaks_avx2(const char* first, const char* last) {
    LineBreaks breaks = {0, nullptr};
    const __m256i line_break = _mm256_set1_epi8('\n');
    const char* p = first;
    while (last - p >= 32) {
        // Each byte of the sums counts the breaks in its column, at most
        // 255 blocks before they are added up.
        __m256i sums = _mm256_setzero_si256();
        for (int blocks = 0; blocks < 255 && last - p >= 32; ++blocks, p += 32)
            sums = _mm256_sub_epi8(sums, _mm256_cmpeq_epi8(load32(p), line_break));
        __m256i totals = _mm256_sad_epu8(sums, _mm256_setzero_si256());
        __m128i halves =
            _mm_add_epi64(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1));
        breaks.count += static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
                        static_cast<uint64_t>(_mm_extract_epi64(halves, 1));
    }
    for (; p != last; ++p)
        breaks.count += *p == '\n';
    if (breaks.count == 0)
        return breaks;
    // The last one, searched from the end.
    p = last;
    while (p - first >= 32) {
        unsigned found = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(p - 32), line_break)));
        if (found != 0) {
            breaks.last = p - 32 + (31 - __builtin_clz(found));
            return breaks;
        }
        p -= 32;
    }
    while (*--p != '\n') {
    }
    breaks.last = p;
    return breaks;
}

const TextRoutines avx2_text_routines = {
    "avx2",
    scan_element_avx2,
    scan_next_element_avx2,
    find_last_space_avx2,
    count_line_breaks_avx2,
    format_values_avx2,
};
