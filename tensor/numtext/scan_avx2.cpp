// The scanning routines with AVX2, for the processors that have it: the
// starts of the tokens taken from the white space of windows of 64 bytes,
// and then the short decimal numbers read two at a time, in the halves of
// the 256-bit registers.  The line breaks are counted by the SSE2 version,
// which is as fast.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/uint128.h"
#include "tensor/numtext/versions.h"
#include "tensor/numtext/x86_shared.h"

#include <immintrin.h>

#include <cstdint>

TENZOR_AVX2 static inline __m256i load32(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Returns v with its white-space bytes all ones and its other bytes zero,
// with one lookup instead of the compares of the 16-byte space_bytes, the
// way simdjson finds white space: a white-space byte is the byte of the
// table at its low four bits; any other byte is not (the table's 0xFF
// bytes match no byte below 0x80, and the bytes from 0x80 on look up 0).
TENZOR_AVX2 static inline __m256i space_bytes(__m256i v) {
    const __m256i table =
        _mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', '\v', '\f', '\r', -1, -1,
                         ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', '\v', '\f', '\r', -1, -1);
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
}

// The bytes scan_elements_avx2 classifies at a time, a bit each in the
// 64-bit words of WindowClasses, and the most token starts it takes from
// the windows before it reads the tokens.
static const ptrdiff_t window_size = 64;
static const size_t starts_per_round = 32;

// Returns the bits of the mask vectors low (the first 32 bytes of a
// window) and high.
TENZOR_AVX2 static inline uint64_t window_bits(__m256i low, __m256i high) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// The bytes of a window of 64, a bit for each, the first in the lowest.
struct WindowClasses {
    uint64_t spaces;
    uint64_t digits;
    uint64_t points;
    uint64_t minuses;
};

TENZOR_AVX2 static inline WindowClasses classify_window(const char* p) {
    __m256i space[2], digit[2], point[2], minus[2];
    for (int half = 0; half < 2; ++half) {
        __m256i v = load32(p + 32 * half);
        space[half] = space_bytes(v);
        __m256i values = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
        digit[half] = _mm256_cmpeq_epi8(_mm256_min_epu8(values, _mm256_set1_epi8(9)), values);
        point[half] = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('.'));
        minus[half] = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-'));
    }
    WindowClasses classes;
    classes.spaces = window_bits(space[0], space[1]);
    classes.digits = window_bits(digit[0], digit[1]);
    classes.points = window_bits(point[0], point[1]);
    classes.minuses = window_bits(minus[0], minus[1]);
    return classes;
}

// Returns a + b + *carry in 64 bits, and sets *carry to the bit above.
static inline uint64_t add_carrying(uint64_t a, uint64_t b, uint64_t* carry) {
    uint128 sum = static_cast<uint128>(a) + b + *carry;
    *carry = static_cast<uint64_t>(sum >> 64);
    return static_cast<uint64_t>(sum);
}

// Returns how many tokens from p on, at most want (up to starts_per_round),
// are short decimal numbers that start before limit, in windows of 64
// bytes, and stores their starts in order in starts, which has room for
// starts_per_round + 40.  A token starts after white space, or at p.  Each
// one taken is a minus or not, then digits with at most one point among
// them and at least one digit, and ends at white space; the first that is
// not ends them, as does one that the windows may not show whole, where
// the range leaves no room for another window and the 16 bytes of a token
// read from its last byte.  Only its length is left to check.
TENZOR_AVX2 static size_t find_starts(const char* p, const char* limit, const char* last,
                                      const char** starts, size_t want) {
    size_t found = 0;
    uint64_t space_before = 1;
    // Whether the token that runs on past the window has had no digit yet,
    // and no point yet.
    uint64_t no_digit_yet = 0;
    uint64_t no_point_yet = 0;
    for (const char* base = p; last - base >= window_size + 16; base += window_size) {
        WindowClasses classes = classify_window(base);
        uint64_t spaces = classes.spaces;
        uint64_t bits = ~spaces & (spaces << 1 | space_before);
        space_before = spaces >> 63;
        // Bytes no short number holds, and minuses inside a token.
        uint64_t refused = ~(spaces | classes.digits | classes.points | classes.minuses) |
                           (classes.minuses & ~bits);
        // A carry from each token's start runs through the bytes that are
        // no digit, and lands on white space when the token has none.
        uint64_t no_digits = ~(spaces | classes.digits);
        refused |= add_carrying(no_digits, bits, &no_digit_yet) & spaces;
        // The same through the bytes that are no point lands on each
        // token's first point; any other point is one too many.
        uint64_t no_points = ~(spaces | classes.points);
        refused |= classes.points & ~add_carrying(no_points, bits, &no_point_yet);
        ptrdiff_t room = limit - base;
        if (room < window_size)
            bits = room > 0 ? _bzhi_u64(bits, static_cast<unsigned>(room)) : 0;
        // Eight at once whatever the count, so that the count is no
        // branch; those past it are overwritten or never read.
        const char** out = starts + found;
        size_t count = static_cast<size_t>(_mm_popcnt_u64(bits));
        uint64_t rest = bits;
        for (int k = 0; k < 8; ++k) {
            out[k] = base + _tzcnt_u64(rest);
            rest = _blsr_u64(rest);
        }
        for (size_t k = 8; rest != 0; ++k) {
            out[k] = base + _tzcnt_u64(rest);
            rest = _blsr_u64(rest);
        }
        if (refused != 0) {
            // The token of the first refused byte, or the one before the
            // first refused white space, started in this window or, when
            // none did before that byte, in the last one.
            size_t kept = found + static_cast<size_t>(_mm_popcnt_u64(bits & _blsmsk_u64(refused)));
            kept = kept != 0 ? kept - 1 : 0;
            return kept < want ? kept : want;
        }
        found += count;
        if (room < window_size)
            break;
        // One more than wanted, so that the last one wanted does not run
        // on past the window.
        if (found > want)
            return want;
    }
    // At the limit or where the windows end, the last token may run on
    // past them.
    if (found != 0 && space_before == 0)
        --found;
    return found < want ? found : want;
}

// Returns the 16 bytes at low in the low half of a vector and those at
// high in its high half.
TENZOR_AVX2 static inline __m256i load_pair(const char* low, const char* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(low)), load16(high), 1);
}

// The constant vectors of read_short_pair, in each half what the byte
// constants hold: read from memory, as an operand of the instruction that
// uses them, where a register cannot be spared for them.
enum PairConstant {
    pair_zero_digits,
    pair_nines,
    pair_points,
    pair_minuses,
    pair_pluses,
    pair_bangs,
    pair_four_weights,
    pair_half_weights,
    pair_top_weight,
    pair_two_to_52, // 2^52 as a double in each 64-bit lane
    pair_constant_count,
};

#define TENZOR_32(b)                                                                               \
    {                                                                                              \
        b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b,  \
            b, b                                                                                   \
    }
#define TENZOR_TWICE(...)                                                                          \
    { __VA_ARGS__, __VA_ARGS__ }
alignas(32) static const unsigned char pair_constants[pair_constant_count][32] = {
    TENZOR_32('0'),
    TENZOR_32(9),
    TENZOR_32('.'),
    TENZOR_32('-'),
    TENZOR_32('+'),
    TENZOR_32('!'),
    TENZOR_TWICE(100, 0, 1, 0, 100, 0, 1, 0, 100, 0, 1, 0, 10, 0, 1, 0),
    TENZOR_TWICE(0x10, 0x27, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0),
    TENZOR_TWICE(0x80, 0x96, 0x98, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
    TENZOR_TWICE(0, 0, 0, 0, 0, 0, 0x30, 0x43, 0, 0, 0, 0, 0, 0, 0x30, 0x43),
};
#undef TENZOR_TWICE
#undef TENZOR_32

static inline const __m256i* pair_constant_table() {
    return static_cast<const __m256i*>(hidden_from_optimizer(pair_constants));
}

// The weights of the bytes of a short decimal number of length bytes whose
// point lies at place q, for q and length from 0 to 15: 10 and 1 for the
// places of each pair, those after the point counting ten times more, the
// bytes from length on nothing.  These sum P of short_magnitude without
// making its ten times the digit first, nor clearing the bytes after the
// number.
struct PointWeights {
    alignas(16) unsigned char weights[16][16][16];
};

static constexpr PointWeights make_point_weights() noexcept {
    const unsigned char pairs[16] = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 1, 0};
    PointWeights table = {};
    for (int q = 0; q < 16; ++q)
        for (int length = 0; length < 16; ++length)
            for (int j = 0; j < length; ++j)
                table.weights[q][length][j] =
                    static_cast<unsigned char>(pairs[j] * (j > q ? 10 : 1));
    return table;
}

static constexpr PointWeights point_weights = make_point_weights();

// Returns whether the tokens at first and second, each up to 15 bytes
// long and each ending at a byte of end_bits, are both short decimal
// numbers, and then stores their values and ends: read_short_token for
// two at once, in the halves of the 256-bit registers.
TENZOR_AVX2 static inline bool read_short_pair(const char* first, const char* second,
                                               const __m256i* constant, double* values,
                                               const char** ends) {
    __m256i bytes = load_pair(first, second);
    uint64_t end =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(constant[pair_bangs], bytes)));
    // 16 or more where a half has no end.
    uint64_t first_length = _tzcnt_u64(end);
    uint64_t second_length = _tzcnt_u64(end >> 16);
    if ((first_length | second_length) >= 16)
        return false;
    uint64_t point_bits = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, constant[pair_points])));
    uint64_t first_point = _tzcnt_u64(point_bits | uint64_t{1} << first_length);
    uint64_t second_point = _tzcnt_u64((point_bits >> 16) | uint64_t{1} << second_length);
    // short_magnitude's P for each half.
    __m256i weights = load_pair(
        reinterpret_cast<const char*>(point_weights.weights[first_point][first_length]),
        reinterpret_cast<const char*>(point_weights.weights[second_point][second_length]));
    __m256i pairs =
        _mm256_maddubs_epi16(_mm256_subs_epu8(bytes, constant[pair_zero_digits]), weights);
    __m256i fours = _mm256_madd_epi16(pairs, constant[pair_four_weights]);
    __m256i halves = _mm256_add_epi64(_mm256_mul_epu32(fours, constant[pair_half_weights]),
                                      _mm256_srli_epi64(fours, 32));
    __m256i whole_numbers = _mm256_add_epi64(_mm256_mul_epu32(halves, constant[pair_top_weight]),
                                             _mm256_unpackhi_epi64(halves, halves));
    // Each P, below 2^52, becomes a double exactly as the low bits of 2^52
    // + P, and takes the sign of its token's first byte, the sign of the
    // quotient too.
    __m256d two_to_52 = _mm256_castsi256_pd(constant[pair_two_to_52]);
    __m256d magnitudes =
        _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(whole_numbers), two_to_52), two_to_52);
    __m256i minus = _mm256_cmpeq_epi8(bytes, constant[pair_minuses]);
    __m256i signed_numbers =
        _mm256_or_si256(_mm256_castpd_si256(magnitudes), _mm256_slli_epi64(minus, 63));
    __m128d numbers =
        _mm256_castpd256_pd128(_mm256_castsi256_pd(_mm256_permute4x64_epi64(signed_numbers, 0x08)));
    __m128d divisors = _mm_loadh_pd(_mm_load_sd(&exact_powers_of_ten[15 - first_point]),
                                    &exact_powers_of_ten[15 - second_point]);
    _mm_storeu_pd(values, _mm_div_pd(numbers, divisors));
    ends[0] = first + first_length;
    ends[1] = second + second_length;
    return true;
}

// Returns how many elements scan_next_element_sse2 reads one after another
// from first, as ScanRoutines::scan_elements.  The tokens' starts come
// first, from the white space of windows of 64 bytes, and then the tokens
// are read two at a time, so that no number waits for the end of the one
// before it.  Where the windows give none (at a token they refuse, in the
// last bytes of the range, at a byte that ends a number but is no white
// space), scan_next_element_sse2 reads the next one, and the starts are
// taken again from its end.
TENZOR_AVX2 static size_t scan_elements_avx2(const char* first, const char* limit, const char* last,
                                             double* values, const char** ends, size_t capacity) {
    const __m128i* constant = byte_constant_table();
    const __m256i* pairs = pair_constant_table();
    const char* starts[starts_per_round + 40];
    size_t count = 0;
    const char* p = first;
    while (count < capacity) {
        size_t want = capacity - count;
        size_t found =
            find_starts(p, limit, last, starts, want < starts_per_round ? want : starts_per_round);
        if (found == 0) {
            ScanResult scanned = scan_next_element_sse2(p, limit, last, &values[count]);
            if (scanned.status != scan_ok)
                return count;
            p = scanned.ptr;
            ends[count++] = p;
            continue;
        }
        // A token too long for the fast paths is still a plain decimal
        // number that the windows showed whole, so scan_element ends it
        // where they do, and the starts after it hold.
        for (size_t i = 0; i < found;) {
            if (i + 1 < found &&
                read_short_pair(starts[i], starts[i + 1], pairs, &values[count], &ends[count])) {
                i += 2;
                count += 2;
                continue;
            }
            const char* token = starts[i++];
            __m128i bytes = load16(token);
            unsigned length =
                static_cast<unsigned>(__builtin_ctz(end_bits(bytes, constant) | 0x10000u));
            if (length < 16 && read_short_token(token, bytes, length, constant, &values[count])) {
                ends[count++] = token + length;
                continue;
            }
            ScanResult scanned = scan_any_element(token, last, &values[count]);
            if (scanned.status != scan_ok)
                return count;
            ends[count++] = scanned.ptr;
        }
        p = ends[count - 1];
    }
    return count;
}

// Returns what decode_utf16_plain returns, sixteen units at a time where
// they are all below 0x80: packed into their low bytes, which the pack
// leaves in the low halves of the two lanes, brought together after.
TENZOR_AVX2 static size_t decode_utf16_avx2(const unsigned char* first, const unsigned char* last,
                                            bool big_endian, char* out,
                                            const unsigned char** next) {
    const __m256i above_ascii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    char* text = out;
    const unsigned char* p = first;
    while (last - p >= 32) {
        __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (big_endian)
            units = _mm256_or_si256(_mm256_slli_epi16(units, 8), _mm256_srli_epi16(units, 8));
        if (!_mm256_testz_si256(units, above_ascii)) {
            text += decode_utf16_plain(p, p + 32, big_endian, text, &p);
            continue;
        }
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(units, units), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm256_castsi256_si128(packed));
        text += 16;
        p += 32;
    }
    text += decode_utf16_plain(p, last, big_endian, text, next);
    return static_cast<size_t>(text - out);
}

const ScanRoutines scan_routines_avx2 = {
    scan_elements_avx2,
    count_line_breaks_sse2,
    decode_utf16_avx2,
};
