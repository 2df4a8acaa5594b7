// The routines that read the input file and write the output in their hot
// loops, on every byte or every element, in one version for each
// instruction set worth having: plain C++, SSE2 (which every x86-64
// processor has) and AVX2.  The plain versions are the reference that the
// others are tested against; which version a run uses is chosen once, by
// chosen_text_routines.
#ifndef TENZOR_TENSOR_TEXT_ROUTINES_H
#define TENZOR_TENSOR_TEXT_ROUTINES_H

#include "tensor/number_scanner.h"

#include <cstddef>
#include <cstdint>

enum TextPath {
    text_path_scalar,
    text_path_sse2,
    text_path_avx2,
};

constexpr int text_path_count = 3;

// The line breaks ('\n') in a range of bytes: how many, and where the last
// one is (nullptr when there is none).
struct LineBreaks {
    uint64_t count;
    const char* last;
};

struct TextRoutines {
    const char* name;
    // scan_element, bit for bit.
    ScanResult (*scan_element)(const char* first, const char* last, double* value);
    // Skips the white space from first on and scans the element after it
    // as scan_element does over [token, last); the token has to start
    // before limit (at most last), else the result is scan_invalid, as it
    // is when first is past limit.
    ScanResult (*scan_next_element)(const char* first, const char* limit, const char* last,
                                    double* value);
    // Returns how many elements, at most capacity, scan_next_element reads
    // one after another from first, each from where the last one ended,
    // before the first it refuses; stores each one's value in values and
    // its end in ends.  The wider versions read the short decimal numbers
    // of a window of bytes together, so that one number's end need not be
    // known before the next is read; what they leave, they read as
    // scan_next_element does.
    size_t (*scan_elements)(const char* first, const char* limit, const char* last, double* values,
                            const char** ends, size_t capacity);
    // Returns the last white-space byte in [first, last), or nullptr.
    const char* (*find_last_space)(const char* first, const char* last);
    // Returns the line breaks in [first, last).
    LineBreaks (*count_line_breaks)(const char* first, const char* last);
    // format_values, byte for byte.
    size_t (*format_values)(const double* values, size_t count, char* out);
};

// What the first byte of a number says of its sign: the bit a double's
// sign takes, and how many bytes the sign takes ("-" and "+" one, any
// other byte none).  A table, so that the short ways read it with a load.
struct SignTable {
    uint64_t bits[256];
    unsigned char length[256];
};

extern const SignTable sign_table;

// What a wider version's count_line_breaks does a block of bytes at a
// time, for count_line_breaks_in_blocks: the block's width (at most 32),
// the breaks in up to 255 blocks from p, and the bits of the breaks in the
// block at p, the first byte in the lowest bit.
struct LineBreakBlocks {
    ptrdiff_t width;
    uint64_t (*count)(const char* p, size_t blocks);
    unsigned (*find)(const char* p);
};

// Returns the line breaks in [first, last), counted a block at a time by
// blocks and the bytes short of a block by the plain version.
LineBreaks count_line_breaks_in_blocks(const char* first, const char* last,
                                       const LineBreakBlocks* blocks);

// Returns how many elements scan_next reads one after another from first,
// each from where the last one ended, as TextRoutines::scan_elements: the
// plain version's way, and the wider versions' way past their windows.
size_t scan_elements_one_by_one(ScanResult (*scan_next)(const char* first, const char* limit,
                                                        const char* last, double* value),
                                const char* first, const char* limit, const char* last,
                                double* values, const char** ends, size_t capacity);

// Each version, for the tests and benchmarks; the program takes its one
// from chosen_text_routines.
extern const TextRoutines scalar_text_routines;
extern const TextRoutines sse2_text_routines;
extern const TextRoutines avx2_text_routines;

// Returns whether this processor runs the version of path.
bool text_path_supported(TextPath path);

// Returns the version of path, or nullptr when this processor cannot run it.
const TextRoutines* text_routines(TextPath path);

// Returns the version this run uses, the widest the processor supports.
const TextRoutines* chosen_text_routines();

#endif
