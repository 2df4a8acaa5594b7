// The differential fuzz target of the text routines' versions: each input,
// exactly as long as the range they get, so that the address sanitizer
// catches any read past its end, is read by every version this processor
// runs (SSE2, AVX2) as by the plain one, which the other targets check
// against strtod and the reader's model: the element scanned, the element
// after white space with the token's limit at the end and within the
// range, the elements read one after another in a batch, the last white
// space and the line breaks.  The input's first
// bytes, as doubles of the magnitudes a tensor file mostly holds, make a
// row that every version's format_values must write as the plain one does.
#include "fuzz/fuzz_support.h"
#include "tensor/text_routines.h"
#include "tensor/value_formatter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The most elements a batch is asked for: past the reader's own batch, so
// that a wide version's window of tokens fills up and runs over.
static const size_t batch_capacity_max = 100;

// The values of the row formatted: four fill one step of the widest
// version, and a fifth is left for its tail.
static const size_t row_length = 5;

// The exponents the row's values are given, but for zeros, subnormals,
// infinities and NaNs: from 2^-33, which rounds to 0.000000, to 2^18,
// beyond the field, round the ranges where the wide versions take values
// four at a time.  The larger values every version leaves to the plain
// formatter, whose own target checks them.
static const uint64_t row_exponent_first = 1023 - 33;
static const uint64_t row_exponent_count = 33 + 18 + 1;

// Returns the double of bits with its exponent moved into the row's range.
static double row_value(uint64_t bits) {
    uint64_t exponent = bits >> 52 & 0x7ff;
    if (exponent != 0 && exponent != 0x7ff) {
        exponent = row_exponent_first + exponent % row_exponent_count;
        bits = (bits & ~(uint64_t{0x7ff} << 52)) | exponent << 52;
    }
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Returns whether a and b are the same double bit for bit.
static bool same_bits(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// Returns whether two scans ended alike: where, how, and with the same
// value when they found one.
static bool same_scan(ScanResult a, double a_value, ScanResult b, double b_value) {
    return a.ptr == b.ptr && a.status == b.status &&
           (a.status != scan_ok || same_bits(a_value, b_value));
}

// Checks routines' scans of [first, last) against the plain ones; aborts on
// any difference.
static void check_scans(const TextRoutines* routines, const char* first, const char* last,
                        const uint8_t* data, size_t size) {
    double expected = -12345.0, got = -12345.0;
    ScanResult plain = scalar_text_routines.scan_element(first, last, &expected);
    ScanResult scanned = routines->scan_element(first, last, &got);
    if (!same_scan(scanned, got, plain, expected))
        fuzz_fail(data, size, "%s scan_element: %a up to %td; the plain one %a up to %td",
                  routines->name, got, scanned.ptr - first, expected, plain.ptr - first);
    // The limit within the range: the input's length, halved, and its
    // first byte pick it, so that it lands among the white space too.
    size_t length = static_cast<size_t>(last - first);
    const char* limits[] = {last, first + (length == 0 ? 0 : data[0] % (length + 1))};
    for (const char* limit : limits) {
        expected = got = -12345.0;
        plain = scalar_text_routines.scan_next_element(first, limit, last, &expected);
        scanned = routines->scan_next_element(first, limit, last, &got);
        if (!same_scan(scanned, got, plain, expected))
            fuzz_fail(data, size,
                      "%s scan_next_element to %td: %a up to %td; the plain one %a up to %td",
                      routines->name, limit - first, got, scanned.ptr - first, expected,
                      plain.ptr - first);
    }
}

// Checks routines' batches of elements from first against the plain ones,
// with the limit at last and within the range and the capacity the last
// byte picks; aborts on any difference.
static void check_batches(const TextRoutines* routines, const char* first, const char* last,
                          const uint8_t* data, size_t size) {
    static double expected[batch_capacity_max], got[batch_capacity_max];
    static const char* expected_ends[batch_capacity_max];
    static const char* ends[batch_capacity_max];
    size_t length = static_cast<size_t>(last - first);
    size_t capacity = length == 0 ? 1 : data[length - 1] % batch_capacity_max + 1;
    const char* limits[] = {last, first + (length == 0 ? 0 : data[0] % (length + 1))};
    for (const char* limit : limits) {
        size_t plain = scalar_text_routines.scan_elements(first, limit, last, expected,
                                                          expected_ends, capacity);
        size_t count = routines->scan_elements(first, limit, last, got, ends, capacity);
        if (count != plain)
            fuzz_fail(data, size, "%s scan_elements to %td: %zu elements; the plain one %zu",
                      routines->name, limit - first, count, plain);
        for (size_t i = 0; i < count; i++)
            if (ends[i] != expected_ends[i] || !same_bits(got[i], expected[i]))
                fuzz_fail(data, size,
                          "%s scan_elements to %td, element %zu: %a up to %td; the plain one "
                          "%a up to %td",
                          routines->name, limit - first, i, got[i], ends[i] - first, expected[i],
                          expected_ends[i] - first);
    }
}

// Checks routines' white space and line breaks in [first, last) against
// the plain ones; aborts on any difference.
static void check_bytes(const TextRoutines* routines, const char* first, const char* last,
                        const uint8_t* data, size_t size) {
    const char* space = routines->find_last_space(first, last);
    const char* plain_space = scalar_text_routines.find_last_space(first, last);
    if (space != plain_space)
        fuzz_fail(data, size, "%s find_last_space: %td; the plain one %td", routines->name,
                  space == nullptr ? -1 : space - first,
                  plain_space == nullptr ? -1 : plain_space - first);
    LineBreaks breaks = routines->count_line_breaks(first, last);
    LineBreaks plain_breaks = scalar_text_routines.count_line_breaks(first, last);
    if (breaks.count != plain_breaks.count || breaks.last != plain_breaks.last)
        fuzz_fail(data, size, "%s count_line_breaks: %llu; the plain one %llu", routines->name,
                  static_cast<unsigned long long>(breaks.count),
                  static_cast<unsigned long long>(plain_breaks.count));
}

// Checks routines' text of the row against the plain one's; aborts on any
// difference.
static void check_row(const TextRoutines* routines, const double* row, const uint8_t* data,
                      size_t size) {
    static char expected[row_length * value_text_max];
    static char written[row_length * value_text_max];
    size_t expected_length = scalar_text_routines.format_values(row, row_length, expected);
    size_t length = routines->format_values(row, row_length, written);
    if (length != expected_length || memcmp(written, expected, length) != 0)
        fuzz_fail(data, size, "%s format_values: \"%.*s\"; the plain one \"%.*s\"", routines->name,
                  static_cast<int>(length <= sizeof written ? length : 0), written,
                  static_cast<int>(expected_length), expected);
}

// Returns 0 when every version reads and writes data as the plain one does;
// aborts on any difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_count_run();
    const char* first = reinterpret_cast<const char*>(data);
    const char* last = first + size;
    // Short inputs still give a row: their bytes, repeated.
    double row[row_length] = {};
    if (size > 0) {
        unsigned char bytes[row_length * sizeof(double)];
        for (size_t b = 0; b < sizeof bytes; b++)
            bytes[b] = data[b % size];
        for (size_t v = 0; v < row_length; v++) {
            uint64_t bits;
            memcpy(&bits, bytes + v * sizeof bits, sizeof bits);
            row[v] = row_value(bits);
        }
    }
    for (int path = 0; path < text_path_count; path++) {
        const TextRoutines* routines = text_routines(static_cast<TextPath>(path));
        if (routines == nullptr || routines == &scalar_text_routines)
            continue;
        check_scans(routines, first, last, data, size);
        check_batches(routines, first, last, data, size);
        check_bytes(routines, first, last, data, size);
        check_row(routines, row, data, size);
    }
    return 0;
}
