// The differential fuzz target of scan_dimension: each input, exactly as
// long as the range the scanner gets, is read by the scanner, by a small
// model of the README's rules for a dimension (those of scanf's "%i") and
// by the C library's strtoll in base 0.  All must take the same bytes;
// the value must be the model's, and strtoll's once both are cut to the
// scanner's range of [-2^31, 2^31].
#include "fuzz/fuzz_support.h"
#include "tensor/numtext/numtext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The magnitude at which the scanner stops counting.
static const uint64_t saturation = uint64_t{1} << 31;

// More digits than this (leading zeros not counted) are above the
// saturation in any base, and this many still fit 64 bits exactly.
static const size_t exact_digits_max = 15;

// The input with a NUL after it, for strtoll; longer inputs are refused.
static char text[64 * 1024 + 1];

// Returns the value of c as a digit of base, or base when it is none.
static unsigned digit_in_base(unsigned char c, unsigned base) {
    static const char digits[] = "0123456789abcdef";
    unsigned char lower = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
    const char* found = lower == '\0' ? nullptr : strchr(digits, lower);
    if (found == nullptr || static_cast<unsigned>(found - digits) >= base)
        return base;
    return static_cast<unsigned>(found - digits);
}

// Returns how many bytes at p (of size) form a dimension, 0 for none, with
// *value set: a sign, then "0x" or "0X" when a hexadecimal digit follows
// it, or else the digits of base 8 after a leading 0 or of base 10, all
// of them; the magnitude cut to the saturation.
static size_t model_dimension(const unsigned char* p, size_t size, int64_t* value) {
    size_t i = 0;
    bool minus = false;
    if (size > 0 && (p[0] == '+' || p[0] == '-')) {
        minus = p[0] == '-';
        i = 1;
    }
    if (i == size || digit_in_base(p[i], 10) == 10)
        return 0;
    unsigned base = 10;
    if (p[i] == '0') {
        bool hex = size - i >= 3 && (p[i + 1] | 0x20) == 'x' && digit_in_base(p[i + 2], 16) < 16;
        base = hex ? 16 : 8;
        i += hex ? 2 : 0;
    }
    size_t digits_first = i;
    while (i < size && digit_in_base(p[i], base) < base)
        ++i;
    // The magnitude from the significant digits: exact when few, above the
    // saturation when many.
    size_t significant = digits_first;
    while (significant < i && p[significant] == '0')
        ++significant;
    uint64_t magnitude = saturation;
    if (i - significant <= exact_digits_max) {
        magnitude = 0;
        for (size_t d = significant; d < i; ++d)
            magnitude = magnitude * base + digit_in_base(p[d], base);
        if (magnitude > saturation)
            magnitude = saturation;
    }
    *value = minus ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return i;
}

// Returns whether c is white space to strtoll in the C locale.
static bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns 0 when the scanner reads data as the model and strtoll do, -1
// for an input too long to compare; aborts on any difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= sizeof text)
        return -1;
    fuzz_count_run();
    int64_t expected = 0;
    size_t expected_length = model_dimension(data, size, &expected);

    const char* first = reinterpret_cast<const char*>(data);
    const char* last = first + size;
    int64_t value = -12345;
    ScanResult scanned = scan_dimension(first, last, &value);
    if (scanned.status == scan_invalid) {
        if (scanned.ptr != first || expected_length != 0)
            fuzz_fail(data, size, "scan_dimension: no number, stopped at %td; the model took %zu",
                      scanned.ptr - first, expected_length);
    } else {
        if (scanned.status != scan_ok || scanned.ptr <= first || scanned.ptr > last)
            fuzz_fail(data, size, "scan_dimension: status %d, stopped at %td of %zu",
                      static_cast<int>(scanned.status), scanned.ptr - first, size);
        size_t length = static_cast<size_t>(scanned.ptr - first);
        if (length != expected_length || value != expected)
            fuzz_fail(data, size,
                      "scan_dimension: %lld after %zu bytes; the model %lld after %zu bytes",
                      static_cast<long long>(value), length, static_cast<long long>(expected),
                      expected_length);
    }

    // strtoll skips white space before the number, which the scanner's
    // caller does, and stops at a NUL, which no number holds anyway.
    if (size > 0 && is_c_space(first[0]))
        return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    char* end = nullptr;
    long long read = strtoll(text, &end, 0);
    if (read > static_cast<long long>(saturation))
        read = static_cast<long long>(saturation);
    if (read < -static_cast<long long>(saturation))
        read = -static_cast<long long>(saturation);
    size_t read_length = static_cast<size_t>(end - text);
    if (read_length != expected_length || (read_length != 0 && read != expected))
        fuzz_fail(data, size, "strtoll: %lld after %zu bytes; the model %lld after %zu bytes", read,
                  read_length, static_cast<long long>(expected), expected_length);
    return 0;
}
