// The differential fuzz target of scan_element: each input, exactly as
// long as the range the scanner gets, so that the address sanitizer
// catches any read past its end, is read by the scanner and by the C
// library's strtod in the C locale.  They must take the same number of
// bytes and give the same double, bit for bit (any NaN matching a NaN of
// the same sign).  Where glibc rounds a value wrongly, which it does for
// a few subnormals written with many digits, the exact value decides.
#include "fuzz/fuzz_support.h"
#include "tensor/numtext/numtext.h"
#include "tests/support/exact_decimal.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

// The C locale, whatever the process's own is.
static locale_t c_locale = nullptr;

// The input with a NUL after it, for strtod; longer inputs are refused.
static char text[64 * 1024 + 1];

// Returns whether a and b are the same double bit for bit, any NaN
// matching any NaN of the same sign.
static bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return bits_of(a) == bits_of(b);
}

// Returns whether c is white space to strtod in the C locale.
static bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns 0 once the C locale is at hand.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static_cast<void>(argc);
    static_cast<void>(argv);
    c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (c_locale == nullptr)
        abort();
    return 0;
}

// Returns 0 when the scanner reads data as strtod does, -1 for an input too
// long to compare; aborts on any difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= sizeof text)
        return -1;
    fuzz_count_run();
    memcpy(text, data, size);
    text[size] = '\0';
    char* end = nullptr;
    double expected = strtod_l(text, &end, c_locale);
    // strtod skips white space before the number; the scanner leaves that
    // to its caller and finds no number there.
    long long expected_length = size > 0 && is_c_space(text[0]) ? 0 : end - text;

    const char* first = reinterpret_cast<const char*>(data);
    const char* last = first + size;
    double value = -12345.0;
    ScanResult scanned = scan_element(first, last, &value);
    if (scanned.status == scan_invalid) {
        if (scanned.ptr != first || expected_length != 0)
            fuzz_fail(data, size, "scan_element: no number, stopped at %td; strtod took %lld bytes",
                      scanned.ptr - first, expected_length);
        return 0;
    }
    if (scanned.status != scan_ok || scanned.ptr <= first || scanned.ptr > last)
        fuzz_fail(data, size, "scan_element: status %d, stopped at %td of %zu",
                  static_cast<int>(scanned.status), scanned.ptr - first, size);
    long long length = scanned.ptr - first;
    if (length != expected_length)
        fuzz_fail(data, size, "scan_element: %a after %lld bytes; strtod %a after %lld bytes",
                  value, length, expected, expected_length);
    if (!same_double(value, expected) &&
        !is_nearest_double(std::string(first, static_cast<size_t>(length)), value))
        fuzz_fail(data, size, "scan_element: %a; strtod %a, after %lld bytes", value, expected,
                  length);
    return 0;
}
