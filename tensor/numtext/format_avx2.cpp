// The formatting routine with AVX2, four values at a time, for the
// processors that have it.  When all four values are usual ones, from 2^-11
// up to the widest that fill the field of 12, or too small to show, their
// fields are made in the lanes of the vector registers by the arithmetic of
// the SSE2 version's fast path (format_sse2.cpp), exact in the same way,
// and written as 48 bytes; otherwise the SSE2 version's format_value_sse2
// writes the four.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/versions.h"
#include "tensor/numtext/x86_shared.h"

#include <immintrin.h>

#include <cstdint>

// The constant vectors, the same 64-bit value in every lane, read through
// hidden_from_optimizer.
enum FormatConstant {
    exponent_mask,     // the 11 bits of the exponent field
    fraction_mask,     // the 52 bits of the fraction
    hidden_bit,        // 2^52
    integer_field,     // 1075: the exponent field where the last bit counts 1
    fixed_min,         // 1011: above it the part below the point fits 64 bits
    zero_max_above,    // 1002: below it every value rounds to 0.000000
    sixty_four,        //
    million,           //
    top_bit,           // 2^63
    one,               //
    nine,              // the largest whole parts of one to four digits
    ninety_nine,       //
    nine_hundred_99,   //
    nine_thousand_999, //
    thousand,          //
    ten_thousand,      //
    whole_limit_plus,  // 10^5: the first whole part a positive field cannot hold
    whole_limit_minus, // 10^4: the same for a negative one
    low_dwords,        // 2^32 - 1
    by_ten_thousand,   // ceil(2^45 / 10^4)
    by_ten_thousand_b, // ceil(2^40 / 10^4)
    by_hundred_16,     // 5243 in every 16-bit lane
    by_ten_16,         // 6554 in every 16-bit lane
    hundred_16,        // 100 in every 16-bit lane
    ten_16,            // 10 in every 16-bit lane
    head_ascii,        // '0' in every byte but the sixth, '.' there (see format_four)
    tail_ascii,        // '0' in the four low bytes
    space_steps,       // '0' - ' ' in every byte
    minus_step,        // '-' - ' ' in the low byte
    format_constant_count,
};

#define TENZOR_FOUR(x)                                                                             \
    { x, x, x, x }
alignas(32) static const uint64_t format_constants[format_constant_count][4] = {
    TENZOR_FOUR(0x7ff),
    TENZOR_FOUR((uint64_t{1} << 52) - 1),
    TENZOR_FOUR(uint64_t{1} << 52),
    TENZOR_FOUR(1075),
    TENZOR_FOUR(1011),
    TENZOR_FOUR(1002),
    TENZOR_FOUR(64),
    TENZOR_FOUR(1000000),
    TENZOR_FOUR(uint64_t{1} << 63),
    TENZOR_FOUR(1),
    TENZOR_FOUR(9),
    TENZOR_FOUR(99),
    TENZOR_FOUR(999),
    TENZOR_FOUR(9999),
    TENZOR_FOUR(1000),
    TENZOR_FOUR(10000),
    TENZOR_FOUR(100000),
    TENZOR_FOUR(10000),
    TENZOR_FOUR(0xFFFFFFFFu),
    TENZOR_FOUR(0xD1B71759u),
    TENZOR_FOUR(109951163u),
    TENZOR_FOUR(0x147B147B147B147Bu),
    TENZOR_FOUR(0x199A199A199A199Au),
    TENZOR_FOUR(0x0064006400640064u),
    TENZOR_FOUR(0x000A000A000A000Au),
    TENZOR_FOUR(0x3030303030303030u - (uint64_t{'0' - '.'} << 40)),
    TENZOR_FOUR(0x30303030u),
    TENZOR_FOUR(0x1010101010101010u),
    TENZOR_FOUR(uint64_t{'-' - ' '}),
};
#undef TENZOR_FOUR

// Where the 32-bit pieces of the output come from.  Each field is a head
// of two pieces and a tail of one, so the 12 pieces of the four fields
// are head 0, tail 0, head 1, tail 1 and so on; the heads are the pieces
// 2i and 2i + 1 of one vector, the tails the pieces 2i of another.
enum DwordOrder {
    first_heads,
    first_tails,
    last_heads,
    last_tails,
    dword_order_count,
};

alignas(32) static const uint32_t dword_orders[dword_order_count][8] = {
    {0, 1, 0, 2, 3, 0, 4, 5}, // pieces 0, 1, 3, 4, 6 and 7 of the output
    {0, 0, 0, 0, 0, 2, 0, 0}, // pieces 2 and 5
    {0, 6, 7, 0, 0, 0, 0, 0}, // pieces 9 and 10
    {4, 0, 0, 6, 0, 0, 0, 0}, // pieces 8 and 11
};

static inline const __m256i* constant_table() {
    return static_cast<const __m256i*>(hidden_from_optimizer(format_constants));
}

static inline const __m256i* order_table() {
    return static_cast<const __m256i*>(hidden_from_optimizer(dword_orders));
}

// Returns v, lanes of 32 bits each below 10^4, with each lane split into
// its four decimal digits, one a byte, the most significant in the lowest:
// the scalar split_thousands in every lane at once.  x / 100 for x below
// 10^4 is x * 5243 >> 19, the scalar's x * 10486 >> 20 with the factor of
// two taken out, and x / 10 for x below 100 is x * 6554 >> 16: the excess
// x * 4 / 655360 stays below 0.001, and r / 10 is at most 0.9.
TENZOR_AVX2 static inline __m256i split_thousands(__m256i v, const __m256i* c) {
    // The high half of each lane is zero, and so is its quotient.
    __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(v, c[by_hundred_16]), 3);
    __m256i rest = _mm256_sub_epi16(v, _mm256_mullo_epi16(hundreds, c[hundred_16]));
    v = _mm256_or_si256(hundreds, _mm256_slli_epi32(rest, 16));
    __m256i tens = _mm256_mulhi_epu16(v, c[by_ten_16]);
    rest = _mm256_sub_epi16(v, _mm256_mullo_epi16(tens, c[ten_16]));
    return _mm256_or_si256(tens, _mm256_slli_epi16(rest, 8));
}

// Returns false when not all four values are usual ones; otherwise
// writes their 48 bytes at out and returns true.
TENZOR_AVX2 static inline bool format_four(const double* values, char* out) {
    const __m256i* c = constant_table();
    __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    __m256i biased = _mm256_and_si256(_mm256_srli_epi64(bits, 52), c[exponent_mask]);
    __m256i fixed = _mm256_and_si256(_mm256_cmpgt_epi64(biased, c[fixed_min]),
                                     _mm256_cmpgt_epi64(c[integer_field], biased));
    __m256i tiny = _mm256_cmpgt_epi64(c[zero_max_above], biased);
    if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(fixed, tiny))) != 0xF)
        return false;

    // value = mantissa * 2^-shift, with shifts from 1 to 63; the tiny
    // values have shifts of 74 and more, which shift every bit out of both
    // words, so they come out as 0.000000 with their sign.
    __m256i mantissa = _mm256_or_si256(_mm256_and_si256(bits, c[fraction_mask]), c[hidden_bit]);
    __m256i shift = _mm256_sub_epi64(c[integer_field], biased);
    __m256i whole = _mm256_srlv_epi64(mantissa, shift);
    __m256i fraction = _mm256_sllv_epi64(mantissa, _mm256_sub_epi64(c[sixty_four], shift));

    // fraction * 10^6, the scalar rounded_micros, from the two halves of
    // the fraction, whose products stay below 2^52: the millionths in the
    // high word, the rest below them in the low word, exactly.
    __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(fraction, 32), c[million]);
    __m256i low = _mm256_mul_epu32(fraction, c[million]);
    __m256i sum = _mm256_add_epi64(high, _mm256_srli_epi64(low, 32));
    __m256i micros = _mm256_srli_epi64(sum, 32);
    __m256i rest =
        _mm256_or_si256(_mm256_slli_epi64(sum, 32), _mm256_and_si256(low, c[low_dwords]));
    // Half to even: up when rest - 2^63, taken as signed, is above 0, or
    // is 0 and the millionths are odd, that is, when it is above -odd.
    __m256i odd = _mm256_and_si256(micros, c[one]);
    __m256i up = _mm256_cmpgt_epi64(_mm256_xor_si256(rest, c[top_bit]),
                                    _mm256_sub_epi64(_mm256_setzero_si256(), odd));
    micros = _mm256_sub_epi64(micros, up);
    __m256i carry = _mm256_cmpeq_epi64(micros, c[million]);
    whole = _mm256_sub_epi64(whole, carry);
    micros = _mm256_andnot_si256(carry, micros);

    __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), bits);
    __m256i limit = _mm256_blendv_epi8(c[whole_limit_plus], c[whole_limit_minus], negative);
    if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(limit, whole))) != 0xF)
        return false;

    // The numbers of the field's first eight bytes and of its last four,
    // as in the SSE2 fast path.  micros / 10^4 is micros * ceil(2^40 /
    // 10^4) >> 40: the excess over micros / 10^4, micros * 2224 / 10^4 /
    // 2^40, stays below 2.1e-7 for micros below 10^6, too little to reach
    // the next whole number.  head / 10^4 takes the multiplier of 32-bit
    // division, exact for every head below 2^32.
    __m256i upper = _mm256_srli_epi64(_mm256_mul_epu32(micros, c[by_ten_thousand_b]), 40);
    __m256i tail = _mm256_sub_epi64(micros, _mm256_mul_epu32(upper, c[ten_thousand]));
    __m256i head = _mm256_add_epi64(_mm256_mul_epu32(whole, c[thousand]), upper);
    __m256i head_high = _mm256_srli_epi64(_mm256_mul_epu32(head, c[by_ten_thousand]), 45);
    __m256i head_low = _mm256_sub_epi64(head, _mm256_mul_epu32(head_high, c[ten_thousand]));
    __m256i head_digits =
        split_thousands(_mm256_or_si256(head_high, _mm256_slli_epi64(head_low, 32)), c);
    __m256i tail_text = _mm256_add_epi64(split_thousands(tail, c), c[tail_ascii]);

    // The leading zeros of the whole part, four less one for every power of
    // ten it reaches (the compares give -1), become spaces, and the last of
    // them the minus of a negative value, which always has one.
    __m256i reached =
        _mm256_add_epi64(_mm256_add_epi64(_mm256_cmpgt_epi64(whole, c[nine]),
                                          _mm256_cmpgt_epi64(whole, c[ninety_nine])),
                         _mm256_add_epi64(_mm256_cmpgt_epi64(whole, c[nine_hundred_99]),
                                          _mm256_cmpgt_epi64(whole, c[nine_thousand_999])));
    __m256i zero_bits =
        _mm256_slli_epi64(_mm256_add_epi64(reached, _mm256_slli_epi64(c[one], 2)), 3);
    __m256i ones = _mm256_cmpeq_epi64(zero_bits, zero_bits);
    __m256i lead = _mm256_andnot_si256(_mm256_sllv_epi64(ones, zero_bits), c[space_steps]);
    __m256i minus = _mm256_and_si256(
        _mm256_srli_epi64(_mm256_sllv_epi64(c[minus_step], zero_bits), 8), negative);
    __m256i head_text = _mm256_add_epi64(
        _mm256_sub_epi64(_mm256_add_epi64(head_digits, c[head_ascii]), lead), minus);

    // Head and tail of each value, one after the other.
    const __m256i* order = order_table();
    __m256i first =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(head_text, order[first_heads]),
                           _mm256_permutevar8x32_epi32(tail_text, order[first_tails]), 0x24);
    __m256i last =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(head_text, order[last_heads]),
                           _mm256_permutevar8x32_epi32(tail_text, order[last_tails]), 0x09);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm256_castsi256_si128(last));
    return true;
}

// Returns the number of bytes written to out, as FormatRoutines::format_values.
TENZOR_AVX2 static size_t format_values_avx2(const double* values, size_t count, char* out) {
    char* p = out;
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        if (format_four(values + k, p)) {
            p += 4 * value_field_width;
            continue;
        }
        for (size_t i = k; i < k + 4; ++i)
            p += format_value_sse2(values[i], p);
    }
    for (; k < count; ++k)
        p += format_value_sse2(values[k], p);
    return static_cast<size_t>(p - out);
}

const FormatRoutines format_routines_avx2 = {
    format_values_avx2,
};
