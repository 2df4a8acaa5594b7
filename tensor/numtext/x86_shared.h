// What the SSE2 and the AVX2 versions share: the attribute that compiles a
// function for AVX2 on its own, the constant vectors, and the reading of a
// short decimal number from one 16-byte load.  The functions here use SSE2
// alone, which every x86-64 processor has, so that both versions can call
// them; inside an AVX2 function they compile to its encoding.
#ifndef TENZOR_NUMTEXT_X86_SHARED_H
#define TENZOR_NUMTEXT_X86_SHARED_H

#include "tensor/numtext/numtext.h"
#include "tensor/numtext/versions.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// Compiles a function for AVX2 and the bit manipulation sets that come
// with it, where the rest of the program must run on any x86-64 processor;
// only where the processor has them (dispatch.cpp asks).
#define TENZOR_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// Returns p, which the optimizer can no longer see through: reading the
// constant vectors through it keeps it from building each vector of equal
// bytes from an immediate, three instructions every time, as it does for
// AVX2.
inline const void* hidden_from_optimizer(const void* p) {
    __asm__("" : "+r"(p));
    return p;
}

// What the first byte of a number says of its sign: the bit a double's
// sign takes, and how many bytes the sign takes ("-" and "+" one, any
// other byte none).  A table, so that the fast paths read it with a load.
struct SignTable {
    uint64_t bits[256];
    unsigned char length[256];
};

constexpr SignTable make_sign_table() noexcept {
    SignTable table = {};
    table.bits[static_cast<unsigned char>('-')] = uint64_t{1} << 63;
    table.length[static_cast<unsigned char>('-')] = 1;
    table.length[static_cast<unsigned char>('+')] = 1;
    return table;
}

inline constexpr SignTable sign_table = make_sign_table();

// Every power of ten a double holds exactly.
inline constexpr double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The constant vectors of the fast paths, by their place in the table.
enum ByteConstant {
    zero_digits,
    nines,
    points,
    minuses,
    tabs,
    control_spans, // \r - \t
    blanks,
    bangs,             // '!', the first byte after the space
    low_pair_weights,  // 10, 1, 10, 1 ... in 16-bit lanes
    high_pair_weights, // 10, 1, 10, 1, 10, 1, 1, 0 in 16-bit lanes
    four_weights,      // 100, 1, 100, 1, 100, 1, 10, 1 in 16-bit lanes
    half_weights,      // 10^4 and 10^3 in the low halves of the 64-bit lanes
    top_weight,        // 10^7 in the low half of the first 64-bit lane
    byte_constant_count,
};

#define TENZOR_SIXTEEN(b)                                                                          \
    { b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b }
alignas(16) inline constexpr unsigned char byte_constants[byte_constant_count][16] = {
    TENZOR_SIXTEEN('0'),
    TENZOR_SIXTEEN(9),
    TENZOR_SIXTEEN('.'),
    TENZOR_SIXTEEN('-'),
    TENZOR_SIXTEEN('\t'),
    TENZOR_SIXTEEN('\r' - '\t'),
    TENZOR_SIXTEEN(' '),
    TENZOR_SIXTEEN('!'),
    {10, 0, 1, 0, 10, 0, 1, 0, 10, 0, 1, 0, 10, 0, 1, 0},
    {10, 0, 1, 0, 10, 0, 1, 0, 10, 0, 1, 0, 1, 0, 0, 0},
    {100, 0, 1, 0, 100, 0, 1, 0, 100, 0, 1, 0, 10, 0, 1, 0},
    {0x10, 0x27, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0},
    {0x80, 0x96, 0x98, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
#undef TENZOR_SIXTEEN

inline const __m128i* byte_constant_table() {
    return static_cast<const __m128i*>(hidden_from_optimizer(byte_constants));
}

inline __m128i load16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Returns v with its white-space bytes (space, \t, \n, \v, \f and \r) all
// ones and its other bytes zero.
inline __m128i space_bytes(__m128i v, const __m128i* c) {
    __m128i controls = _mm_sub_epi8(v, c[tabs]);
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(controls, c[control_spans]), controls);
    return _mm_or_si128(control, _mm_cmpeq_epi8(v, c[blanks]));
}

inline unsigned space_bits(__m128i v, const __m128i* c) {
    return static_cast<unsigned>(_mm_movemask_epi8(space_bytes(v, c)));
}

// Returns v with its decimal digits all ones and its other bytes zero.
inline __m128i digit_bytes(__m128i v, const __m128i* c) {
    __m128i values = _mm_sub_epi8(v, c[zero_digits]);
    return _mm_cmpeq_epi8(_mm_min_epu8(values, c[nines]), values);
}

// Returns the bits of the bytes of v with which no number goes on: white
// space, the other control bytes, and those from 0x80 on.  The fast paths
// end a number at the first of them, as it would end there anyway.
inline unsigned end_bits(__m128i v, const __m128i* c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(c[bangs], v)));
}

// Sixteen bytes of all ones, then sixteen zeros: the 16 bytes from
// ones_then_zeros + 16 - n keep the first n bytes of a vector.
alignas(16) inline constexpr unsigned char ones_then_zeros[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Returns a vector whose first n bytes (n from 0 to 16) are all ones and
// whose others are zero.
inline __m128i first_bytes(unsigned n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ones_then_zeros + 16 - n));
}

// Returns the magnitude of the short decimal number in the first length
// bytes (up to 15) of bytes: a sign or not, then digits with at most one
// point among them, which lies at point_place (length when there is none).
inline double short_magnitude(__m128i bytes, unsigned length, unsigned point_place,
                              const __m128i* c) {
    // Digit j of the 15 places counts 10^(14 - j), a digit after the point
    // ten times its value: P = sum of c_j * 10^(14 - j), c_j the digit, or
    // ten times the digit after the point.  With the point at place q (q =
    // length without one), the number is P / 10^(15 - q): the digits
    // before the point count 10^(q - 1 - j), those after it 10^(q - j).  P
    // is the number's digits followed by 16 - length zeros (15 - length
    // without a point), below 10^15, so a double holds it exactly, as it
    // holds 10^(15 - q), and the one rounding of the division is the
    // correct one.  The point and the sign lie below '0', so the
    // subtraction leaves them zero.
    __m128i kept = _mm_and_si128(_mm_subs_epu8(bytes, c[zero_digits]), first_bytes(length));
    // Nine times a digit, below 82: shifting lanes of 16 bits moves no bit
    // into the next byte.
    __m128i nine_times = _mm_add_epi8(_mm_slli_epi16(kept, 3), kept);
    kept = _mm_add_epi8(kept, _mm_andnot_si128(first_bytes(point_place), nine_times));
    // The places combined by multiply-adds into pairs (at most 990), fours
    // (at most 99990) and halves of eight and seven, the SIMD way of
    // reading digits that Wojciech Mula published and simdjson uses; the
    // sixteenth place counts nothing.
    __m128i zero = _mm_setzero_si128();
    __m128i pairs =
        _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(kept, zero), c[low_pair_weights]),
                        _mm_madd_epi16(_mm_unpackhi_epi8(kept, zero), c[high_pair_weights]));
    __m128i fours = _mm_madd_epi16(pairs, c[four_weights]);
    __m128i halves =
        _mm_add_epi64(_mm_mul_epu32(fours, c[half_weights]), _mm_srli_epi64(fours, 32));
    __m128i whole_number =
        _mm_add_epi64(_mm_mul_epu32(halves, c[top_weight]), _mm_unpackhi_epi64(halves, halves));
    uint64_t number = static_cast<uint64_t>(_mm_cvtsi128_si64(whole_number));
    // point_place is at most length, so the mask changes nothing; it keeps
    // the index plainly within the table.
    return static_cast<double>(static_cast<int64_t>(number)) /
           exact_powers_of_ten[(15 - point_place) & 15];
}

// Stores in *value the double magnitude with the sign bit sign.
inline void store_signed(double magnitude, uint64_t sign, double* value) {
    uint64_t bits = 0;
    memcpy(&bits, &magnitude, sizeof bits);
    bits |= sign;
    memcpy(value, &bits, sizeof bits);
}

// Returns whether the token of length bytes (up to 15) at token, which
// bytes holds, is a short decimal number, and then stores its value.
inline bool read_short_token(const char* token, __m128i bytes, unsigned length, const __m128i* c,
                             double* value) {
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(digit_bytes(bytes, c)));
    unsigned point_bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c[points])));
    // The token is a sign or not, then digits with at most one point among
    // them, and at least one digit.
    unsigned token_bits = (1u << length) - 1;
    unsigned char first_byte = static_cast<unsigned char>(*token);
    unsigned token_points = point_bits & token_bits;
    bool is_number =
        ((digits | token_points | sign_table.length[first_byte]) & token_bits) == token_bits &&
        (token_points & (token_points - 1)) == 0 && (digits & token_bits) != 0;
    if (!is_number)
        return false;
    unsigned point_place = static_cast<unsigned>(__builtin_ctz(point_bits | 1u << length));
    store_signed(short_magnitude(bytes, length, point_place, c), sign_table.bits[first_byte],
                 value);
    return true;
}

// Returns where the element at first ends, with *value set, or first if
// there is none, as scan_element: the elements the fast paths leave.
ScanResult scan_any_element(const char* first, const char* last, double* value);

// Returns where the element after the white space at first ends, as
// ScanRoutines::scan_elements reads one: with SSE2, 16 bytes a step.
ScanResult scan_next_element_sse2(const char* first, const char* limit, const char* last,
                                  double* value);

// Returns the line breaks in [first, last), 16 bytes a step.
LineBreaks count_line_breaks_sse2(const char* first, const char* last);

#endif
