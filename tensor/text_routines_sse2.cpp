// The text routines with SSE2, which every x86-64 processor has: 16 bytes
// a step.  A decimal number of at most 15 digits, with or without a point,
// that ends at white space (or another byte no number goes on with) is
// read from one load; anything else goes to the scalar scanner.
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

// Returns the bits of the bytes of v with which no number goes on: white
// space, the other control bytes, and those from 0x80 on.  The short ways
// end a number at the first of them, as it would end there anyway.
static inline unsigned end_bits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8('!'), v)));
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

// Returns the magnitude of the short decimal number in the first length
// bytes (up to 15) of bytes: a sign or not, then digits with at most one
// point among them, which lies at point_place (length when there is none).
static inline double short_magnitude(__m128i bytes, unsigned length, unsigned point_place) {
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
    __m128i kept = _mm_and_si128(_mm_subs_epu8(bytes, _mm_set1_epi8('0')), first_bytes(length));
    // Nine times a digit, below 82: shifting lanes of 16 bits moves no bit
    // into the next byte.
    __m128i nine_times = _mm_add_epi8(_mm_slli_epi16(kept, 3), kept);
    kept = _mm_add_epi8(kept, _mm_andnot_si128(first_bytes(point_place), nine_times));
    // Pairs (at most 990), fours (at most 99990) of the 15 places, the
    // sixteenth counting nothing.
    __m128i zero = _mm_setzero_si128();
    __m128i pairs = _mm_packs_epi32(
        _mm_madd_epi16(_mm_unpacklo_epi8(kept, zero), _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1)),
        _mm_madd_epi16(_mm_unpackhi_epi8(kept, zero), _mm_setr_epi16(10, 1, 10, 1, 10, 1, 1, 0)));
    __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 10, 1));
    // P's first eight places and its last seven, and then P.
    __m128i halves = _mm_add_epi64(_mm_mul_epu32(fours, _mm_setr_epi32(10000, 0, 1000, 0)),
                                   _mm_srli_epi64(fours, 32));
    __m128i whole_number = _mm_add_epi64(_mm_mul_epu32(halves, _mm_setr_epi32(10000000, 0, 0, 0)),
                                         _mm_unpackhi_epi64(halves, halves));
    uint64_t number = static_cast<uint64_t>(_mm_cvtsi128_si64(whole_number));
    // point_place is at most length, so the mask changes nothing; it keeps
    // the index plainly within the table.
    return static_cast<double>(static_cast<int64_t>(number)) /
           powers_of_ten[(15 - point_place) & 15];
}

// Stores in *value the double magnitude with the sign bit sign.
static inline void store_signed(double magnitude, uint64_t sign, double* value) {
    uint64_t bits = 0;
    memcpy(&bits, &magnitude, sizeof bits);
    bits |= sign;
    memcpy(value, &bits, sizeof bits);
}

// Returns where the element at token ends, as scan_element, where token
// is length bytes long (up to 15), a byte of end_bits follows it, and
// [token, last) holds at least 17 bytes.
static inline ScanResult scan_token(const char* token, unsigned length, const char* last,
                                    double* value) {
    __m128i bytes = load(token);
    __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(digit));
    unsigned point_bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
    // The token is a sign or not, then digits with at most one point among
    // them, and at least one digit.
    unsigned token_bits = (1u << length) - 1;
    unsigned char first_byte = static_cast<unsigned char>(*token);
    unsigned token_points = point_bits & token_bits;
    bool is_number =
        ((digits | token_points | sign_table.length[first_byte]) & token_bits) == token_bits &&
        (token_points & (token_points - 1)) == 0 && (digits & token_bits) != 0;
    if (is_number) {
        unsigned point_place = static_cast<unsigned>(__builtin_ctz(point_bits | 1u << length));
        store_signed(short_magnitude(bytes, length, point_place), sign_table.bits[first_byte],
                     value);
        return {token + length, scan_ok};
    }
    return scan_element(token, last, value);
}

// Returns where the element at first ends, as scan_element.  The end of
// the token comes from where the white space starts, which is known early,
// so that the next token's search need not wait for the number's digits.
static ScanResult scan_element_sse2(const char* first, const char* last, double* value) {
    if (last - first >= 17) {
        unsigned length = static_cast<unsigned>(__builtin_ctz(end_bits(load(first)) | 0x10000u));
        if (length < 16)
            return scan_token(first, length, last, value);
    }
    return scan_element(first, last, value);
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
// TextRoutines::scan_next_element: the cases the short one below leaves,
// out of line so that it needs no stack frame.
__attribute__((noinline)) static ScanResult
scan_next_element_long(const char* first, const char* limit, const char* last, double* value) {
    if (last - first >= 33) {
        unsigned spaces = space_bits(load(first));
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
// TextRoutines::scan_next_element.  The white space is usually one byte,
// and then the token's place is taken for granted, so that its load need
// not wait for the bits of the white space.
static ScanResult scan_next_element_sse2(const char* first, const char* limit, const char* last,
                                         double* value) {
    const char* token = first + 1;
    if (last - first >= 33 && token < limit) {
        unsigned spaces = space_bits(load(first));
        if ((spaces & 3) == 1) {
            unsigned length =
                static_cast<unsigned>(__builtin_ctz(end_bits(load(token)) | 0x10000u));
            if (length < 16)
                return scan_token(token, length, last, value);
        }
    }
    return scan_next_element_long(first, limit, last, value);
}

// The bytes scan_elements_sse2 classifies at a time.
static const ptrdiff_t window_size = 64;

// The bytes of a window, a bit for each, the first byte in the lowest bit.
struct WindowBits {
    uint64_t space;  // white space
    uint64_t other;  // neither white space nor a digit, a point or a minus
    uint64_t points; // '.'
    uint64_t minus;  // '-'
};

// Adds the bits of the 16 bytes at p, shifted by shift, to *bits.
static inline void add_window_bits(const char* p, unsigned shift, WindowBits* bits) {
    __m128i v = load(p);
    __m128i controls = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(controls, _mm_set1_epi8('\r' - '\t')), controls);
    __m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
    __m128i values = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    __m128i point = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
    __m128i minus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
    __m128i known = _mm_or_si128(_mm_or_si128(space, digit), _mm_or_si128(point, minus));
    bits->space |= static_cast<uint64_t>(_mm_movemask_epi8(space)) << shift;
    bits->other |= static_cast<uint64_t>(_mm_movemask_epi8(known) ^ 0xFFFF) << shift;
    bits->points |= static_cast<uint64_t>(_mm_movemask_epi8(point)) << shift;
    bits->minus |= static_cast<uint64_t>(_mm_movemask_epi8(minus)) << shift;
}

// Returns the bits of the window of 64 bytes at p.
static inline WindowBits window_bits(const char* p) {
    WindowBits bits = {0, 0, 0, 0};
    for (unsigned part = 0; part < 4; ++part)
        add_window_bits(p + 16 * part, 16 * part, &bits);
    return bits;
}

// Returns the number of zero bits below the lowest one bit of bits, 64
// when there is none.
static inline unsigned zeros_below(uint64_t bits) {
    return bits == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(bits));
}

// Returns the lowest length bits of bits (length up to 64).
static inline uint64_t low_bits(uint64_t bits, unsigned length) {
    return length >= 64 ? bits : bits & ((uint64_t{1} << length) - 1);
}

// Returns how many elements scan_next_element_sse2 reads one after another
// from first, as TextRoutines::scan_elements, the way scan_elements_avx2
// does (see there) with the narrower steps.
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
        bool long_way = false;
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
                long_way = true;
                break;
            }
            unsigned point_place = zeros_below(token_points | uint64_t{1} << length);
            store_signed(short_magnitude(load(token), length, point_place), sign << 63,
                         &values[count]);
            ends[count] = token + length;
            if (++count == capacity)
                return count;
        }
        if (long_way) {
            ScanResult scanned = scan_element(next, last, &values[count]);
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

// Returns the last white-space byte in [first, last), or nullptr.
static const char* find_last_space_sse2(const char* first, const char* last) {
    while (last - first >= 16) {
        unsigned spaces = space_bits(load(last - 16));
        if (spaces != 0)
            return last - 16 + (31 - __builtin_clz(spaces));
        last -= 16;
    }
    return scalar_text_routines.find_last_space(first, last);
}

// Returns the line breaks in the blocks of 16 bytes from p, at most 255.
static uint64_t count_block_breaks_sse2(const char* p, size_t blocks) {
    // Each byte of the sums counts the breaks in its column.
    __m128i sums = _mm_setzero_si128();
    for (size_t block = 0; block < blocks; ++block, p += 16)
        sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(load(p), _mm_set1_epi8('\n')));
    __m128i totals = _mm_sad_epu8(sums, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si64(totals)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(totals, totals)));
}

// Returns the bits of the line breaks in the 16 bytes at p.
static unsigned block_break_bits_sse2(const char* p) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(p), _mm_set1_epi8('\n'))));
}

// Returns the line breaks in [first, last).
static LineBreaks count_line_breaks_sse2(const char* first, const char* last) {
    static const LineBreakBlocks blocks = {16, count_block_breaks_sse2, block_break_bits_sse2};
    return count_line_breaks_in_blocks(first, last, &blocks);
}

const TextRoutines sse2_text_routines = {
    "sse2",
    scan_element_sse2,
    scan_next_element_sse2,
    scan_elements_sse2,
    find_last_space_sse2,
    count_line_breaks_sse2,
    format_values,
};
