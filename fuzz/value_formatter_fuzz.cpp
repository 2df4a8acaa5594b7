// The differential fuzz target of format_value: each 8 bytes of an input
// are the bit pattern of a double, which format_value must write byte for
// byte and in length as the C library's snprintf("%12.6f") does (glibc
// writes NaN as "nan" or "-nan").  Each text is written once into room to
// spare and once into room of exactly its length, which ends where the
// buffer ends, so that the address sanitizer catches a byte written past
// it; with one byte less room, nothing may be written at all.  Every other
// version this processor runs must write the double alone as a row the
// same, as text_routines_fuzz checks its rows only of the values that its
// fast paths take.
#include "fuzz/fuzz_support.h"
#include "tensor/numtext/numtext.h"
#include "tests/support/numtext_versions.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// What format_value writes into; its end is the end of the global.
static char out[value_text_max];

// The byte that stands where nothing may be written, and a buffer full
// of it to compare with.
static const char untouched = '\x5A';
static char all_untouched[value_text_max];

// Checks the text of the double at chunk (8 bytes of data); aborts on any
// difference from snprintf.
static void check_value(const uint8_t* chunk, const uint8_t* data, size_t size) {
    double value;
    memcpy(&value, chunk, sizeof value);
    char expected[value_text_max + 16];
    int printed = snprintf(expected, sizeof expected, "%12.6f", value);
    if (printed < 0 || static_cast<size_t>(printed) > value_text_max)
        fuzz_fail(data, size, "snprintf wrote %d bytes of %a", printed, value);
    size_t expected_length = static_cast<size_t>(printed);

    size_t length = format_value(value, out, sizeof out);
    if (length != expected_length || memcmp(out, expected, length) != 0)
        fuzz_fail(data, size, "format_value(%a): \"%.*s\"; snprintf \"%s\"", value,
                  static_cast<int>(length <= sizeof out ? length : 0), out, expected);

    char* exact = out + sizeof out - expected_length;
    memset(out, untouched, sizeof out);
    length = format_value(value, exact, expected_length);
    if (length != expected_length || memcmp(exact, expected, length) != 0 ||
        memcmp(out, all_untouched, sizeof out - expected_length) != 0)
        fuzz_fail(data, size, "format_value(%a) into exactly %zu bytes: %zu bytes", value,
                  expected_length, length);

    memset(out, untouched, sizeof out);
    char* short_room = exact + 1;
    length = format_value(value, short_room, expected_length - 1);
    if (length != 0 || memcmp(out, all_untouched, sizeof out) != 0)
        fuzz_fail(data, size, "format_value(%a) into %zu bytes: %zu bytes, not 0", value,
                  expected_length - 1, length);

    for (const NumtextVersion* version : runnable_versions(false)) {
        length = version->format->format_values(&value, 1, out);
        if (length != expected_length || memcmp(out, expected, length) != 0)
            fuzz_fail(data, size, "%s format_values(%a): \"%.*s\"; snprintf \"%s\"", version->name,
                      value, static_cast<int>(length <= sizeof out ? length : 0), out, expected);
    }
}

// Returns 0 once the buffer to compare with is filled.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static_cast<void>(argc);
    static_cast<void>(argv);
    memset(all_untouched, untouched, sizeof all_untouched);
    return 0;
}

// Returns 0 when every whole 8 bytes of data, as a double, is written as
// snprintf writes it; aborts on any difference.  Bytes after the last
// whole 8 are left alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_count_run();
    for (size_t at = 0; size - at >= sizeof(double); at += sizeof(double))
        check_value(data + at, data, size);
    return 0;
}
