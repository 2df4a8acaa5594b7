// The differential fuzz target of the versions of the number text (the
// routines that scan and format numbers, numtext.h): each input, exactly as
// long as the range they get, so that the address sanitizer catches any
// read past its end, is read by every version this processor runs (SSE2,
// AVX2) as by the plain one, which the other targets check against strtod
// and the reader's model: the element at the start, the element after white
// space with the token's limit at the end and within the range, each a
// batch of one, the line breaks, and the input's bytes decoded as UTF-16 of
// either order.  The input's first bytes, as doubles of the magnitudes a
// tensor file mostly holds, make a row that every version's format_values
// must write as the plain one does.  The batches of elements have a target
// of their own, element_batches_fuzz.
#include "fuzz/fuzz_support.h"
#include "tensor/numtext/numtext.h"
#include "tests/support/numtext_versions.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The longest input, as fuzz/targets.sh gives this target.
static const size_t max_input = 512;

// The values of the row formatted: four fill one step of the widest
// version, and a fifth is left for its tail.
static const size_t row_length = 5;

// The exponents the row's values are given, but for zeros, subnormals,
// infinities and NaNs: from 2^-33, which rounds to 0.000000, to 2^18,
// beyond the field, round the ranges where the wide versions take values
// four at a time.  The larger values, which every version writes one at a
// time, value_formatter_fuzz checks in every version.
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

// Returns whether two scans ended alike: where, how, and with the same
// value when they found one.
static bool same_scan(ScanResult a, double a_value, ScanResult b, double b_value) {
    return a.ptr == b.ptr && a.status == b.status &&
           (a.status != scan_ok || bits_of(a_value) == bits_of(b_value));
}

// The input's range, the limits the scans get within it, the row, and
// what the plain versions make of them, which every wider version must
// match.
struct PlainOutcome {
    const char* first;
    const char* last;
    const char* limits[2];
    double row[row_length];
    double element;
    ScanResult scanned;
    double next_elements[2];
    ScanResult next_scanned[2];
    LineBreaks breaks;
    char row_text[row_length * value_text_max];
    size_t row_text_length;
    // The input decoded as UTF-16, little-endian and big-endian.
    char decoded[2][max_input * utf8_bytes_per_unit_max / 2 + 1];
    size_t decoded_length[2];
    const unsigned char* decoded_next[2];
};

// Sets up *plain for data and fills it with the plain versions' outcomes.
static void read_plainly(const uint8_t* data, size_t size, PlainOutcome* plain) {
    const char* first = reinterpret_cast<const char*>(data);
    const char* last = first + size;
    plain->first = first;
    plain->last = last;
    plain->limits[0] = last;
    plain->limits[1] = limit_within(data, size);
    // Short inputs still give a row: their bytes, repeated.
    memset(plain->row, 0, sizeof plain->row);
    if (size > 0) {
        unsigned char bytes[row_length * sizeof(double)];
        for (size_t b = 0; b < sizeof bytes; b++)
            bytes[b] = data[b % size];
        for (size_t v = 0; v < row_length; v++) {
            uint64_t bits;
            memcpy(&bits, bytes + v * sizeof bits, sizeof bits);
            plain->row[v] = row_value(bits);
        }
    }
    const NumtextVersion* version = plain_version();
    plain->element = -12345.0;
    plain->scanned = scan_at(version->scan, first, last, &plain->element);
    for (int l = 0; l < 2; l++) {
        plain->next_elements[l] = -12345.0;
        plain->next_scanned[l] =
            scan_next(version->scan, first, plain->limits[l], last, &plain->next_elements[l]);
    }
    plain->breaks = version->scan->count_line_breaks(first, last);
    plain->row_text_length =
        version->format->format_values(plain->row, row_length, plain->row_text);
    for (int order = 0; order < 2; order++)
        plain->decoded_length[order] = version->scan->decode_utf16(
            data, data + size, order == 1, plain->decoded[order], &plain->decoded_next[order]);
}

// Checks version's scans of the range against the plain ones; aborts on
// any difference.
static void check_scans(const NumtextVersion* version, const PlainOutcome* plain,
                        const uint8_t* data, size_t size) {
    const char* first = plain->first;
    double got = -12345.0;
    ScanResult scanned = scan_at(version->scan, first, plain->last, &got);
    if (!same_scan(scanned, got, plain->scanned, plain->element))
        fuzz_fail(data, size, "%s element at the start: %a up to %td; the plain one %a up to %td",
                  version->name, got, scanned.ptr - first, plain->element,
                  plain->scanned.ptr - first);
    for (int l = 0; l < 2; l++) {
        const char* limit = plain->limits[l];
        got = -12345.0;
        scanned = scan_next(version->scan, first, limit, plain->last, &got);
        if (!same_scan(scanned, got, plain->next_scanned[l], plain->next_elements[l]))
            fuzz_fail(data, size,
                      "%s element after white space to %td: %a up to %td; the plain one %a up "
                      "to %td",
                      version->name, limit - first, got, scanned.ptr - first,
                      plain->next_elements[l], plain->next_scanned[l].ptr - first);
    }
}

// Checks version's line breaks in the range against the plain ones;
// aborts on any difference.
static void check_breaks(const NumtextVersion* version, const PlainOutcome* plain,
                         const uint8_t* data, size_t size) {
    LineBreaks breaks = version->scan->count_line_breaks(plain->first, plain->last);
    if (breaks.count != plain->breaks.count || breaks.last != plain->breaks.last)
        fuzz_fail(data, size, "%s count_line_breaks: %llu; the plain one %llu", version->name,
                  static_cast<unsigned long long>(breaks.count),
                  static_cast<unsigned long long>(plain->breaks.count));
}

// Checks version's text of the row against the plain one's; aborts on any
// difference.
static void check_row(const NumtextVersion* version, const PlainOutcome* plain, const uint8_t* data,
                      size_t size) {
    static char written[row_length * value_text_max];
    size_t length = version->format->format_values(plain->row, row_length, written);
    if (length != plain->row_text_length || memcmp(written, plain->row_text, length) != 0)
        fuzz_fail(data, size, "%s format_values: \"%.*s\"; the plain one \"%.*s\"", version->name,
                  static_cast<int>(length <= sizeof written ? length : 0), written,
                  static_cast<int>(plain->row_text_length), plain->row_text);
}

// Checks version's decoding of the range as UTF-16 against the plain one;
// aborts on any difference.
static void check_decoding(const NumtextVersion* version, const PlainOutcome* plain,
                           const uint8_t* data, size_t size) {
    static char decoded[max_input * utf8_bytes_per_unit_max / 2 + 1];
    for (int order = 0; order < 2; order++) {
        const unsigned char* next = nullptr;
        size_t length = version->scan->decode_utf16(data, data + size, order == 1, decoded, &next);
        if (length != plain->decoded_length[order] || next != plain->decoded_next[order] ||
            memcmp(decoded, plain->decoded[order], length) != 0)
            fuzz_fail(data, size,
                      "%s decode_utf16, %s: %zu bytes up to %td; the plain one %zu up to %td",
                      version->name, order == 1 ? "big-endian" : "little-endian", length,
                      next - data, plain->decoded_length[order], plain->decoded_next[order] - data);
    }
}

// Returns 0 when every version reads and writes data as the plain one does;
// aborts on any difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_count_run();
    if (size > max_input)
        return 0;
    static PlainOutcome plain;
    read_plainly(data, size, &plain);
    for (const NumtextVersion* version : runnable_versions(false)) {
        check_scans(version, &plain, data, size);
        check_breaks(version, &plain, data, size);
        check_row(version, &plain, data, size);
        check_decoding(version, &plain, data, size);
    }
    return 0;
}
