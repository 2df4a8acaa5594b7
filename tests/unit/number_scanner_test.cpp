#include "tensor/numtext/numtext.h"
#include "tests/support/exact_decimal.h"
#include "tests/support/numtext_versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/sample_count.h"

static const double inf = std::numeric_limits<double>::infinity();
static const double nan_positive = std::copysign(std::numeric_limits<double>::quiet_NaN(), 1.0);
static const double nan_negative = std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0);
static const double min_subnormal = 0x1p-1074;
static const double max_subnormal = 0x0.fffffffffffffp-1022;
static const double min_normal = 0x1p-1022;

static uint64_t bits_of(double d) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits;
}

static double next_up(double x) {
    return std::nextafter(x, inf);
}

// Returns whether a and b are the same double bit for bit, any NaN
// matching any NaN of the same sign.
static bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return bits_of(a) == bits_of(b);
}

// Returns text and the double d written out exactly, for messages.
static std::string describe(const std::string& text, double d) {
    char exact[64];
    snprintf(exact, sizeof exact, "%a", d);
    return "\"" +
           (text.size() > 60 ? text.substr(0, 60) + "...(" + std::to_string(text.size()) + " bytes)"
                             : text) +
           "\" gives " + exact;
}

// The text copied to memory that ends exactly where the text does, so a
// sanitizer catches any read past last.
struct ExactCopy {
    std::vector<char> bytes;
    const char* first;
    const char* last;
};

// Returns text in memory of exactly its size.
static ExactCopy exact_copy(const std::string& text) {
    ExactCopy copy{std::vector<char>(text.begin(), text.end()), nullptr, nullptr};
    copy.first = copy.bytes.data();
    copy.last = copy.first + copy.bytes.size();
    return copy;
}

// Returns the bytes scanned, or -1 if the scan found no number.
static long long consumed(const ScanResult& r, const ExactCopy& copy) {
    if (r.status == scan_invalid) {
        EXPECT_EQ(r.ptr, copy.first) << "an invalid scan must stop at first";
        return -1;
    }
    return r.ptr - copy.first;
}

// Returns what scan_element reads from copy, the reference, and adds a
// failure for every version of the scanning routines this processor runs
// whose batches read it otherwise.
static ScanResult scan_every_way(const ExactCopy& copy, double* value) {
    ScanResult reference = scan_element(copy.first, copy.last, value);
    for (const NumtextVersion* version : runnable_versions()) {
        double other = 12345.0;
        ScanResult r = scan_at(version->scan, copy.first, copy.last, &other);
        bool same = r.ptr == reference.ptr && r.status == reference.status &&
                    (r.status != scan_ok || same_double(other, *value));
        if (!same) {
            std::string text_copy(copy.first, copy.last);
            ADD_FAILURE() << version->name << ": " << describe(text_copy, other) << " after "
                          << (r.ptr - copy.first) << " bytes; scan_element "
                          << describe(text_copy, *value) << " after "
                          << (reference.ptr - copy.first) << " bytes";
        }
    }
    return reference;
}

// Checks that scan_dimension reads expected from text, taking expected_consumed
// bytes (-1: no number).
static void expect_dimension(const std::string& text, int64_t expected,
                             long long expected_consumed) {
    ExactCopy copy = exact_copy(text);
    int64_t value = 12345;
    ScanResult r = scan_dimension(copy.first, copy.last, &value);
    long long got = consumed(r, copy);
    EXPECT_EQ(got, expected_consumed) << "\"" << text << "\"";
    if (got < 0)
        return;
    EXPECT_EQ(value, expected) << "\"" << text << "\"";
}

// Checks that scan_dimension finds no number at the start of text.
static void expect_dimension_invalid(const std::string& text) {
    expect_dimension(text, 0, -1);
}

// Spaces, which no number takes in, enough of them that the scanner has
// room to read ahead.
static const std::string padding(24, ' ');

// Returns whether scan_element reads text followed by padding as it read
// text alone, value after consumed bytes (-1: no number).
static bool reads_the_same_padded(const std::string& text, double value,
                                  long long expected_consumed) {
    ExactCopy copy = exact_copy(text + padding);
    double padded = 12345.0;
    ScanResult r = scan_every_way(copy, &padded);
    long long got = consumed(r, copy);
    if (got != expected_consumed || (got >= 0 && !same_double(padded, value))) {
        ADD_FAILURE() << describe(text, padded) << " after " << got
                      << " bytes when followed by spaces, " << describe(text, value) << " after "
                      << expected_consumed << " bytes without";
        return false;
    }
    return true;
}

// Checks that scan_element reads expected from text bit for bit, taking
// expected_consumed bytes (-1: no number).
static void expect_element(const std::string& text, double expected, long long expected_consumed) {
    ExactCopy copy = exact_copy(text);
    double value = 12345.0;
    ScanResult r = scan_every_way(copy, &value);
    long long got = consumed(r, copy);
    EXPECT_EQ(got, expected_consumed) << describe(text, value);
    if (got < 0)
        return;
    EXPECT_TRUE(same_double(value, expected))
        << describe(text, value) << ", expected " << describe(text, expected);
    // What was read must not depend on the bytes after it.
    ExactCopy prefix = exact_copy(text.substr(0, static_cast<size_t>(got)));
    double again = 12345.0;
    ScanResult r2 = scan_every_way(prefix, &again);
    EXPECT_EQ(consumed(r2, prefix), got) << describe(text, again);
    EXPECT_TRUE(same_double(again, value)) << describe(text, again) << " when cut after the number";
    EXPECT_TRUE(reads_the_same_padded(text, value, got));
}

// Checks that scan_element reads expected from all of text.
static void expect_whole_element(const std::string& text, double expected) {
    expect_element(text, expected, static_cast<long long>(text.size()));
}

// Checks that scan_element finds no number at the start of text.
static void expect_element_invalid(const std::string& text) {
    expect_element(text, 0.0, -1);
}

// Returns digits as d.ddd...e<power>.
static std::string scientific(const std::string& digits, long long power) {
    std::string text = digits.substr(0, 1);
    if (digits.size() > 1)
        text += "." + digits.substr(1);
    return text + "e" + std::to_string(power);
}

// Returns digits made one unit smaller in their last place (last digit nonzero).
static std::string one_less(std::string digits) {
    digits.back() = static_cast<char>(digits.back() - 1);
    return digits;
}

// Returns the exact point halfway between x and the next double up.
static std::string exactly_halfway_above(double x) {
    ExactDecimal h = halfway_above(x);
    return scientific(h.digits, h.power);
}

// Returns the point halfway above x with a nonzero digit a thousand places
// past its last.
static std::string just_past_halfway_above(double x) {
    ExactDecimal h = halfway_above(x);
    return scientific(h.digits + std::string(1000, '0') + "1", h.power);
}

// Returns the point halfway above x less a tiny amount: its last digit one
// less, then a thousand nines.
static std::string just_short_of_halfway_above(double x) {
    ExactDecimal h = halfway_above(x);
    return scientific(one_less(h.digits) + std::string(1000, '9'), h.power);
}

TEST(ScanDimension, Bases) {
    expect_dimension("0", 0, 1);
    expect_dimension("7", 7, 1);
    expect_dimension("10", 10, 2);
    expect_dimension("010", 8, 3);
    expect_dimension("0777", 511, 4);
    expect_dimension("0x10", 16, 4);
    expect_dimension("0X1f", 31, 4);
    expect_dimension("0xAbC", 2748, 5);
    expect_dimension("00x10", 0, 2);
}

TEST(ScanDimension, Signs) {
    expect_dimension("+10", 10, 3);
    expect_dimension("-10", -10, 3);
    expect_dimension("-0", 0, 2);
    expect_dimension("-010", -8, 4);
    expect_dimension("-0x10", -16, 5);
    expect_dimension("+0x10", 16, 5);
}

TEST(ScanDimension, TakesTheLongestPrefixThatIsAnInteger) {
    expect_dimension("08", 0, 1);
    expect_dimension("09", 0, 1);
    expect_dimension("078", 7, 2);
    expect_dimension("0x", 0, 1);
    expect_dimension("0X", 0, 1);
    expect_dimension("0xg", 0, 1);
    expect_dimension("-0x", 0, 2);
    expect_dimension("0x1g", 1, 3);
    expect_dimension("1e3", 1, 1);
    expect_dimension("1.5", 1, 1);
    expect_dimension("12 34", 12, 2);
    expect_dimension("0x1.8", 1, 3);
    expect_dimension("12a", 12, 2);
    expect_dimension("0129", 10, 3);
}

TEST(ScanDimension, MagnitudeSaturatesAtTwoToTheThirtyOne) {
    expect_dimension("2147483647", 2147483647, 10);
    expect_dimension("2147483648", 2147483648, 10);
    expect_dimension("2147483649", 2147483648, 10);
    expect_dimension("99999999999", 2147483648, 11);
    expect_dimension("-99999999999", -2147483648, 12);
    expect_dimension("-2147483647", -2147483647, 11);
    expect_dimension("-2147483648", -2147483648, 11);
    expect_dimension("0x7fffffff", 2147483647, 10);
    expect_dimension("0x80000000", 2147483648, 10);
    expect_dimension("0xFFFFFFFFFFFFFFFFFFFF", 2147483648, 22);
    expect_dimension("017777777777", 2147483647, 12);
    expect_dimension("037777777777", 2147483648, 12);
    expect_dimension("18446744073709551617", 2147483648, 20);
    expect_dimension("1" + std::string(1000, '0'), 2147483648, 1001);
    expect_dimension("-" + std::string(1000, '7'), -2147483648, 1001);
    expect_dimension(std::string(1000, '0') + "5", 5, 1001);
}

TEST(ScanDimension, RejectsWhatDoesNotStartAnInteger) {
    expect_dimension_invalid("");
    expect_dimension_invalid("x");
    expect_dimension_invalid("-");
    expect_dimension_invalid("+");
    expect_dimension_invalid("+x");
    expect_dimension_invalid("-x10");
    expect_dimension_invalid(".5");
    expect_dimension_invalid(" 1");
    expect_dimension_invalid("--1");
    expect_dimension_invalid("+-1");
    expect_dimension_invalid("a");
    expect_dimension_invalid("x10");
}

TEST(ScanElement, DecimalSyntax) {
    expect_element("0", 0.0, 1);
    expect_element("-0", -0.0, 2);
    expect_element("+0", 0.0, 2);
    expect_element("42", 42.0, 2);
    expect_element("-1234.567", -1234.567, 9);
    expect_element("0.000125", 0.000125, 8);
    expect_element("+3.25", 3.25, 5);
    expect_element("1.", 1.0, 2);
    expect_element(".5", 0.5, 2);
    expect_element("-.5", -0.5, 3);
    expect_element("007.50", 7.5, 6);
    expect_element("-0.0", -0.0, 4);
    expect_element("0.1", 0.1, 3);
    expect_element("1234567.1234567", 1234567.1234567, 15);
    expect_element("-1234567.1234567", -1234567.1234567, 16);
    expect_element("1234567.12345678", 1234567.12345678, 16);
    expect_element("12345678.1234567", 12345678.1234567, 16);
    expect_element("-.1234567", -.1234567, 9);
    expect_element("1234567.", 1234567.0, 8);
}

// Returns after checking that text, followed by each kind of white space
// or another byte that ends every number (a control byte, one from 0x80
// on) and then by 0 to 24 more bytes before the end of the range, reads as
// expected up to its end, the way every version of the text routines
// reads it (the wider ones read short numbers 16 bytes at a time, when
// the range has room for that).
static void expect_short_element(const std::string& text, double expected) {
    for (const char* space : {" ", "\t", "\n", "\v", "\f", "\r", "\x01", "\x80", "\xff"}) {
        for (size_t more = 0; more <= 24; ++more) {
            ExactCopy copy = exact_copy(text + space + std::string(more, '7'));
            double value = 12345.0;
            ScanResult r = scan_every_way(copy, &value);
            EXPECT_EQ(consumed(r, copy), static_cast<long long>(text.size()))
                << describe(text, value) << ", " << more << " bytes more";
            EXPECT_TRUE(same_double(value, expected))
                << describe(text, value) << ", expected " << describe(text, expected);
        }
    }
}

TEST(ScanElement, ShortNumbersOfEveryLength) {
    expect_short_element("7", 7.0);
    expect_short_element("-0", -0.0);
    expect_short_element("+0.", 0.0);
    expect_short_element("-.5", -0.5);
    expect_short_element("0.1", 0.1);
    expect_short_element("-1234.567", -1234.567);
    expect_short_element("9999.999999", 9999.999999);
    expect_short_element("0.000125", 0.000125);
    expect_short_element("00000000000000000001", 1.0);
    expect_short_element("000000000000001", 1.0);
    expect_short_element("0.00000000000001", 1e-14);
    expect_short_element(".000000000000001", 1e-15);
    expect_short_element("999999999999999", 999999999999999.0);
    expect_short_element("-999999999999999.", -999999999999999.0);
    expect_short_element("99999999999999.9", 99999999999999.9);
    expect_short_element("1234567890123456", 1234567890123456.0);
    expect_short_element("12345678.12345678", 12345678.12345678);
    expect_short_element("9007199254740993", 9007199254740992.0);
    expect_short_element("1.5e3", 1500.0);
    expect_short_element("0x1p3", 8.0);
    expect_short_element("1.", 1.0);
    expect_short_element("inf", inf);
    // Ranges that end just after a number of 16 to 18 bytes, with no white
    // space: the 16-byte reads must stop inside them.
    expect_whole_element("+1234567890123456", 1234567890123456.0);
    expect_whole_element("-123456789012345.6", -123456789012345.6);
    expect_whole_element("1234567890123456.7", 1234567890123456.7);
    expect_whole_element("-.1234567890123456", -.1234567890123456);
    expect_whole_element("-12345678901234.5", -12345678901234.5);
}

TEST(ScanElement, DecimalExponents) {
    expect_element("1e5", 1e5, 3);
    expect_element("1E5", 1e5, 3);
    expect_element("1e+5", 1e5, 4);
    expect_element("1e-5", 1e-5, 4);
    expect_element("1.e3", 1e3, 4);
    expect_element(".5e1", 5.0, 4);
    expect_element("+.5E-1", 0.05, 6);
    expect_element("1e0005", 1e5, 6);
    expect_element("2e-0", 2.0, 4);
    expect_element("0e999", 0.0, 5);
    expect_element("-0e-999", -0.0, 7);
    expect_element("1e22", 1e22, 4);
    expect_element("1e23", 1e23, 4);
    expect_element("1e-22", 1e-22, 5);
    expect_element("1e-23", 1e-23, 5);
    expect_element("123456789e-22", 123456789e-22, 13);
    expect_element("9007199254740992e22", 9007199254740992e22, 19);
    expect_element("9007199254740993e-22", 9007199254740993e-22, 20);
}

TEST(ScanElement, DecimalStopsAfterTheLongestNumber) {
    expect_element("1e", 1.0, 1);
    expect_element("1e+", 1.0, 1);
    expect_element("1e-", 1.0, 1);
    expect_element("1ex", 1.0, 1);
    expect_element("1E+x", 1.0, 1);
    expect_element("1.5e", 1.5, 3);
    expect_element("1.5-2.5", 1.5, 3);
    expect_element("1.5.5", 1.5, 3);
    expect_element("1..5", 1.0, 2);
    expect_element("12,5", 12.0, 2);
    expect_element("1 2", 1.0, 1);
    expect_element("1e5e5", 1e5, 3);
    expect_element("1e+5.5", 1e5, 4);
    expect_element("1p3", 1.0, 1);
    expect_element("5x", 5.0, 1);
    expect_element("00x1", 0.0, 2);
    expect_element("1f", 1.0, 1);
    expect_element("12:5", 12.0, 2);
    expect_element("12/5", 12.0, 2);
    expect_element("1.5:", 1.5, 3);
    expect_element("7\xb9", 7.0, 1);
    expect_element("7\x80", 7.0, 1);
}

TEST(ScanElement, RejectsWhatDoesNotStartANumber) {
    expect_element_invalid("");
    expect_element_invalid(".");
    expect_element_invalid("-.");
    expect_element_invalid("+");
    expect_element_invalid("-");
    expect_element_invalid(".e5");
    expect_element_invalid("e5");
    expect_element_invalid("x");
    expect_element_invalid(" 1");
    expect_element_invalid("-+1");
    expect_element_invalid("++1");
    expect_element_invalid("-e");
    expect_element_invalid("in");
    expect_element_invalid("i");
    expect_element_invalid("na");
    expect_element_invalid("nax");
    expect_element_invalid("--inf");
    expect_element_invalid("x1");
    expect_element_invalid("p1");
}

TEST(ScanElement, InfinityAndNan) {
    expect_element("inf", inf, 3);
    expect_element("INF", inf, 3);
    expect_element("-Inf", -inf, 4);
    expect_element("+iNf", inf, 4);
    expect_element("infinity", inf, 8);
    expect_element("-INFINITY", -inf, 9);
    expect_element("InFiNiTy", inf, 8);
    expect_element("infin", inf, 3);
    expect_element("infinit", inf, 3);
    expect_element("infinityx", inf, 8);
    expect_element("infinity1", inf, 8);
    expect_element("inf.5", inf, 3);
    expect_element("nan", nan_positive, 3);
    expect_element("NaN", nan_positive, 3);
    expect_element("+nan", nan_positive, 4);
    expect_element("-nan", nan_negative, 4);
    expect_element("-NAN", nan_negative, 4);
    expect_element("nan()", nan_positive, 5);
    expect_element("nan(abc_123)", nan_positive, 12);
    expect_element("-nan(0x7FF)", nan_negative, 11);
    expect_element("nan(", nan_positive, 3);
    expect_element("nan(abc", nan_positive, 3);
    expect_element("nan(a-b)", nan_positive, 3);
    expect_element("nan(a b)", nan_positive, 3);
    expect_element("nan(a.b)", nan_positive, 3);
    expect_element("nan)", nan_positive, 3);
    expect_element("nanx", nan_positive, 3);
    expect_element("nan((1))", nan_positive, 3);
}

TEST(ScanElement, HexadecimalSyntax) {
    expect_element("0x1", 1.0, 3);
    expect_element("0X1", 1.0, 3);
    expect_element("-0x1", -1.0, 4);
    expect_element("+0x1", 1.0, 4);
    expect_element("0x1.8p3", 12.0, 7);
    expect_element("0x.8", 0.5, 4);
    expect_element("0x1.", 1.0, 4);
    expect_element("0x1.p1", 2.0, 6);
    expect_element("0x1P-2", 0.25, 6);
    expect_element("0x1p+2", 4.0, 6);
    expect_element("0xAbCdEf", 11259375.0, 8);
    expect_element("0x1e5", 485.0, 5);
    expect_element("0x1p1e5", 2.0, 5);
    expect_element("0x0", 0.0, 3);
    expect_element("-0x0.0p0", -0.0, 8);
    expect_element("0x0p99999999999", 0.0, 15);
    expect_element("0x10000000000000000000p0", 0x1p76, 24);
    expect_element("0x00000000000000000000000001p0", 1.0, 30);
    expect_element("0x0.0000000000000000000001p88", 1.0, 29);
    expect_element("0x123456789abcdef0123p-8", 0x123456789abcdef0123p-8, 24);
}

TEST(ScanElement, HexadecimalStopsAfterTheLongestNumber) {
    expect_element("0x", 0.0, 1);
    expect_element("0X", 0.0, 1);
    expect_element("0xg", 0.0, 1);
    expect_element("-0x", -0.0, 2);
    expect_element("0x.", 0.0, 1);
    expect_element("0x.p1", 0.0, 1);
    expect_element("0xp1", 0.0, 1);
    expect_element("0x1p", 1.0, 3);
    expect_element("0x1p+", 1.0, 3);
    expect_element("0x1P-", 1.0, 3);
    expect_element("0x1pa", 1.0, 3);
    expect_element("0x1p0x2", 1.0, 5);
    expect_element("0x1.8.8", 1.5, 5);
    expect_element("0x1e", 30.0, 4);
    expect_element("0x1p1.5", 2.0, 5);
}

TEST(ScanElement, HexadecimalRounding) {
    expect_element("0X1P-1074", min_subnormal, 9);
    expect_element("0x1p-1075", 0.0, 9);
    expect_element("-0x1p-1075", -0.0, 10);
    expect_element("0x1.00000000000000001p-1075", min_subnormal, 27);
    expect_element("0x3p-1076", min_subnormal, 9);
    expect_element("0x1p-1076", 0.0, 9);
    expect_element("0x3p-1075", 2 * min_subnormal, 9);
    expect_element("0x5p-1075", 2 * min_subnormal, 9);
    expect_element("0x7p-1075", 4 * min_subnormal, 9);
    expect_element("0x4622ea35422b4ap-1078", 0x0.4622ea35422b5p-1022, 22);
    expect_element("0x27afe94af33a7Bp-1076", 0x0.9ebfa52bcce9fp-1022, 22);
    expect_element("0x1p-1022", min_normal, 9);
    expect_element("0x0.fffffffffffffp-1022", max_subnormal, 23);
    expect_element("0x0.fffffffffffff8p-1022", min_normal, 24);
    expect_element("0x0.fffffffffffff7ffffffp-1022", max_subnormal, 30);
    expect_element("0x1.00000000000008p0", 1.0, 20);
    expect_element("0x1.00000000000018p0", 0x1.0000000000002p0, 20);
    expect_element("0x1.000000000000080000000000000000001p0", 0x1.0000000000001p0, 39);
    expect_element("0x1.00000000000007ffffffffffffffffffp0", 1.0, 38);
    expect_element("0x1fffffffffffff.8p0", 0x1p53, 20);
    expect_element("0x1.fffffffffffffp1023", DBL_MAX, 22);
    expect_element("0x1.fffffffffffff7ffp1023", DBL_MAX, 25);
    expect_element("0x1.fffffffffffff8p1023", inf, 23);
    expect_element("0x1p1024", inf, 8);
    expect_element("-0x1p1024", -inf, 9);
    expect_element("0x1p99999999999999999999", inf, 24);
    expect_element("0x1p-99999999999999999999", 0.0, 25);
    expect_element("0x" + std::string(300, 'f') + "p0", inf, 304);
    expect_element("0x0." + std::string(300, '0') + "1p1200", 0x1p-4, 310);
}

TEST(ScanElement, NearestDoubleForLiteralHardCases) {
    expect_element("9007199254740993", 0x1p53, 16);
    expect_element("9007199254740995", 0x1p53 + 4, 16);
    expect_element("9007199254740993.0000000000000000001", 0x1p53 + 2, 36);
    expect_element("9007199254740992.9999999", 0x1p53, 24);
    expect_element("2.2250738585072011e-308", max_subnormal, 23);
    expect_element("2.2250738585072012e-308", min_normal, 23);
    expect_element("4.9406564584124654e-324", min_subnormal, 23);
    expect_element("2.4703282292062327e-324", 0.0, 23);
    expect_element("2.4703282292062328e-324", min_subnormal, 23);
    expect_element("5e-324", min_subnormal, 6);
    expect_element("1e-323", 2 * min_subnormal, 6);
    expect_element("1.7976931348623157e308", DBL_MAX, 22);
    expect_element("1.7976931348623158e308", DBL_MAX, 22);
    expect_element("1.7976931348623159e308", inf, 22);
    expect_element("12345678901234567890", 12345678901234567890.0, 20);
    expect_element("123456789012345678901234567890", 123456789012345678901234567890.0, 30);
    expect_element("0.00000000000000000000000000001", 1e-29, 31);
    expect_element("7.2057594037927933e16", 7.2057594037927933e16, 21);
    // Three quarters of the way from one subnormal to the next.
    expect_whole_element(scientific(exact_decimal(0x27afe94af33a7b, -1076).digits,
                                    exact_decimal(0x27afe94af33a7b, -1076).power),
                         0x0.9ebfa52bcce9fp-1022);
    expect_element("1448997445238699", 1448997445238699.0, 16);
}

TEST(ScanElement, OutOfRange) {
    expect_element("1e400", inf, 5);
    expect_element("-1e400", -inf, 6);
    expect_element("1e-400", 0.0, 6);
    expect_element("-1e-400", -0.0, 7);
    expect_element("1e309", inf, 5);
    expect_element("1e308", 1e308, 5);
    expect_element("1e-324", 0.0, 6);
    expect_element("1e-321", 1e-321, 6);
    expect_element("1e" + std::string(30, '9'), inf, 32);
    expect_element("-1e-" + std::string(30, '9'), -0.0, 34);
    expect_element("0e" + std::string(30, '9'), 0.0, 32);
    expect_element("1" + std::string(400, '0'), inf, 401);
    expect_element("1" + std::string(308, '0'), 1e308, 309);
    expect_element("0." + std::string(1000, '0') + "1", 0.0, 1003);
    expect_element("0." + std::string(320, '0') + "1", 1e-321, 323);
    // Beyond the range on the other side of 1 than the exponent's sign says.
    expect_element("0." + std::string(1000, '0') + "1e500", 0.0, 1007);
    expect_element("1" + std::string(1000, '0') + "e-500", inf, 1006);
    expect_element("-000." + std::string(10, '0') + "1e410", -inf, 20);
}

TEST(ScanElement, ExponentOffsetsLongDigitRuns) {
    expect_element("0." + std::string(399, '0') + "1e400", 1.0, 406);
    expect_element("1" + std::string(400, '0') + "e-400", 1.0, 406);
    expect_element("1" + std::string(1000, '0') + "e-1000", 1.0, 1007);
    expect_element(std::string(1000, '0') + "1.5", 1.5, 1003);
    expect_element("0." + std::string(2000, '0') + "15e2001", 1.5, 2009);
    expect_element("1." + std::string(2000, '0') + "e-2", 0.01, 2005);
    expect_element("1e-" + std::string(2000, '0') + "2", 0.01, 2004);
    expect_whole_element("0." + std::string(99999, '0') + "1e100000", 1.0);
    expect_whole_element("-" + std::string(99999, '9') + "e-99999", -1.0);
    expect_whole_element("0x0." + std::string(30000, '0') + "1p120004", 1.0);
    expect_element("0." + std::string(30, '0') + "1e" + std::string(25, '9'), inf, 59);
}

TEST(ScanElement, TiesRoundToEven) {
    expect_whole_element(exactly_halfway_above(0.0), 0.0);
    expect_whole_element(exactly_halfway_above(min_subnormal), 2 * min_subnormal);
    expect_whole_element(exactly_halfway_above(max_subnormal), min_normal);
    expect_whole_element(exactly_halfway_above(min_normal), min_normal);
    expect_whole_element(exactly_halfway_above(1.0), 1.0);
    expect_whole_element(exactly_halfway_above(next_up(1.0)), next_up(next_up(1.0)));
    expect_whole_element(exactly_halfway_above(0.1), 0.1);
    expect_whole_element(exactly_halfway_above(0x1p53), 0x1p53);
    expect_whole_element(exactly_halfway_above(1e300), 1e300);
    expect_whole_element(exactly_halfway_above(next_up(1e300)), next_up(next_up(1e300)));
    expect_whole_element(exactly_halfway_above(DBL_MAX), inf);
    expect_whole_element("-" + exactly_halfway_above(min_subnormal), -2 * min_subnormal);
}

TEST(ScanElement, DigitsPastHalfwayRoundUp) {
    expect_whole_element(just_past_halfway_above(0.0), min_subnormal);
    expect_whole_element(just_past_halfway_above(min_subnormal), 2 * min_subnormal);
    expect_whole_element(just_past_halfway_above(max_subnormal), min_normal);
    expect_whole_element(just_past_halfway_above(1.0), next_up(1.0));
    expect_whole_element(just_past_halfway_above(0.1), next_up(0.1));
    expect_whole_element(just_past_halfway_above(1e300), next_up(1e300));
    expect_whole_element(just_past_halfway_above(DBL_MAX), inf);
    expect_whole_element("-" + just_past_halfway_above(1.0), -next_up(1.0));
}

TEST(ScanElement, DigitsShortOfHalfwayRoundDown) {
    expect_whole_element(just_short_of_halfway_above(0.0), 0.0);
    expect_whole_element(just_short_of_halfway_above(min_subnormal), min_subnormal);
    expect_whole_element(just_short_of_halfway_above(max_subnormal), max_subnormal);
    expect_whole_element(just_short_of_halfway_above(next_up(1.0)), next_up(1.0));
    expect_whole_element(just_short_of_halfway_above(0.1), 0.1);
    expect_whole_element(just_short_of_halfway_above(1e300), 1e300);
    expect_whole_element(just_short_of_halfway_above(DBL_MAX), DBL_MAX);
    expect_whole_element("-" + just_short_of_halfway_above(DBL_MAX), -DBL_MAX);
}

// Random text for the comparison with the C library.

std::mt19937_64 random_engine(20240611);

// Returns a number in [0, n).
static size_t below(size_t n) {
    return static_cast<size_t>(random_engine() % n);
}

static char one_of(const char* set) {
    return set[below(strlen(set))];
}

// Returns a random string of set's characters, min to max long.
static std::string random_run(const char* set, size_t min, size_t max) {
    std::string run;
    for (size_t n = min + below(max - min + 1); n > 0; --n)
        run += one_of(set);
    return run;
}

// Returns no sign (half the time), "-" or "+".
static std::string random_sign() {
    const char* signs[] = {"", "", "-", "+"};
    return signs[below(4)];
}

// Returns a decimal number of 1 to 25 digits, some behind leading zeros,
// with or without a '.' and an exponent.
static std::string random_decimal() {
    std::string digits = random_run("0123456789", 1, 25);
    if (below(4) == 0)
        digits = std::string(below(30), '0') + digits;
    std::string text = random_sign();
    size_t dot = below(digits.size() + 2);
    if (dot <= digits.size())
        text += digits.substr(0, dot) + "." + digits.substr(dot);
    else
        text += digits;
    if (below(10) < 7) {
        long long exponent = static_cast<long long>(below(680)) - 350;
        if (below(50) == 0)
            exponent *= 100000000000LL;
        text += one_of("eE");
        text += exponent < 0 ? "-" : below(3) == 0 ? "+" : "";
        text +=
            std::string(below(8) == 0 ? below(4) : 0, '0') + std::to_string(std::llabs(exponent));
    }
    return text;
}

// Returns a value like the ones a generator writes: within 1e4, 0 to 6 decimals.
static std::string random_typical() {
    char text[32];
    double x = (static_cast<double>(random_engine() >> 11) * 0x1p-53 - 0.5) * 2e4;
    snprintf(text, sizeof text, "%.*f", static_cast<int>(below(7)), x);
    return text;
}

// Returns digits at or near the exact halfway point above a random double.
static std::string random_near_halfway() {
    uint64_t bits = random_engine() % 0x7FF0000000000000u;
    if (below(4) == 0) {
        // Many more subnormal and tiny values than uniform bits give.
        bits %= 0x0040000000000000u;
    }
    double x;
    memcpy(&x, &bits, sizeof x);
    ExactDecimal h = halfway_above(x);
    std::string digits = h.digits;
    switch (below(6)) {
    case 0:
        break;
    case 1:
        digits += std::string(below(40), '0') + "1";
        break;
    case 2:
        digits = one_less(digits) + std::string(below(40), '9');
        break;
    default: {
        size_t keep = 1 + below(std::min<size_t>(digits.size(), 25));
        digits = digits.substr(0, keep);
        if (below(2) == 0 && digits.back() != '9')
            digits.back() = static_cast<char>(digits.back() + 1);
        break;
    }
    }
    return random_sign() + scientific(digits, h.power);
}

// Returns a hexadecimal number, its digits possibly none, with or without
// a '.' and a binary exponent.
static std::string random_hex() {
    std::string text = random_sign() + "0" + one_of("xX");
    std::string digits = random_run("0123456789abcdefABCDEF", 0, 20);
    if (below(4) == 0)
        digits = std::string(below(20), '0') + digits;
    size_t dot = below(digits.size() + 2);
    if (dot <= digits.size())
        text += digits.substr(0, dot) + "." + digits.substr(dot);
    else
        text += digits;
    if (below(10) < 8) {
        long long exponent = static_cast<long long>(below(2300)) - 1150;
        text += one_of("pP");
        text += exponent < 0 ? "-" : below(2) == 0 ? "+" : "";
        text += std::to_string(std::llabs(exponent));
    }
    return text;
}

// Returns a spelling of inf or nan, whole or cut short, in random case.
static std::string random_word() {
    const char* words[] = {"inf",      "infinity", "infin",        "infinit",  "nan",
                           "nan()",    "nan(",     "nan(abc_123)", "nan(a b)", "nan(-)",
                           "nan(0x1)", "in",       "na",           "nanan"};
    std::string text = random_sign() + words[below(sizeof words / sizeof words[0])];
    for (char& c : text)
        if (below(2) == 0)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Returns a jumble of the characters numbers are made of.
static std::string random_jumble() {
    return random_run("0123456789.eEpPxX+-aAfFiInNtTy()_ :/\xb9\x80", 0, 12);
}

// Returns any of the texts above, sometimes with a byte that might be
// taken for more of the number after it, sometimes cut short.
static std::string random_element_text() {
    std::string text;
    switch (below(16)) {
    case 0:
    case 1:
        text = random_near_halfway();
        break;
    case 2:
    case 3:
    case 4:
        text = random_hex();
        break;
    case 5:
        text = random_word();
        break;
    case 6:
    case 7:
        text = random_jumble();
        break;
    case 8:
    case 9:
        text = random_typical();
        break;
    default:
        text = random_decimal();
        break;
    }
    if (below(4) == 0) {
        const char* tails[] = {" ", "e",  "e+", "E-", "p", "p-", "x",
                               ".", "-1", "+",  ",",  "(", "\n"};
        text += tails[below(sizeof tails / sizeof tails[0])];
    }
    if (below(8) == 0)
        text.resize(below(text.size() + 1));
    return text;
}

static long long strtod_length(const char* text) {
    char* end = nullptr;
    strtod(text, &end);
    return end - text;
}

// Returns how many bytes strtoll in base 0 takes of text.
static long long strtoll_length(const char* text) {
    char* end = nullptr;
    strtoll(text, &end, 0);
    return end - text;
}

// Returns whether the C library reads the corners of the syntax the way
// glibc does, which the comparisons below take as the reference; some
// Windows runtimes take "nan(a b)" whole or nothing of "+0x+".
static bool c_library_reads_like_glibc() {
    return strtod_length("nan(a b)") == 3 && strtod_length("0x") == 1 &&
           strtod_length("infin") == 3 && strtod_length("1e+") == 1 &&
           strtoll_length("+0x+") == 2 && strtoll_length("0xg") == 1;
}

// Returns how many samples the randomized tests take: the
// TENZOR_SCAN_SAMPLES environment variable, or a million.
static uint64_t sample_count() {
    return sample_count_setting("TENZOR_SCAN_SAMPLES", 1000000);
}

// Returns whether scan_element reads text as strtod does, reporting the
// first difference.
static bool element_agrees_with_strtod(const std::string& text) {
    char* end = nullptr;
    double expected = strtod(text.c_str(), &end);
    long long expected_consumed = end == text.c_str() ? -1 : end - text.c_str();
    if (!text.empty() && std::isspace(static_cast<unsigned char>(text[0]))) {
        // White space is skipped by strtod but by the scanner's caller.
        expected_consumed = -1;
    }
    ExactCopy copy = exact_copy(text);
    double value = 12345.0;
    ScanResult r = scan_every_way(copy, &value);
    long long got = consumed(r, copy);
    // glibc 2.36 rounds some subnormals down that should go up, in decimal
    // and hexadecimal alike, so where it differs the exact value decides.
    bool right = got < 0 || same_double(value, expected) ||
                 (got == expected_consumed &&
                  is_nearest_double(text.substr(0, static_cast<size_t>(got)), value));
    if (got != expected_consumed || !right) {
        ADD_FAILURE() << describe(text, value) << " after " << got << " bytes; strtod "
                      << describe(text, expected) << " after " << expected_consumed << " bytes";
        return false;
    }
    return reads_the_same_padded(text, value, got);
}

TEST(ScanElementRandom, AgreesWithStrtod) {
    if (!c_library_reads_like_glibc())
        GTEST_SKIP() << "this C library's strtod is no reference";
    uint64_t samples = sample_count();
    for (uint64_t i = 0; i < samples; ++i)
        if (!element_agrees_with_strtod(random_element_text()))
            return;
}

// Returns whether scan_dimension reads text as strtoll in base 0 does once
// its magnitude is cut to 2^31, reporting the first difference.
static bool dimension_agrees_with_strtoll(const std::string& text) {
    char* end = nullptr;
    long long expected = strtoll(text.c_str(), &end, 0);
    expected = std::max(-2147483648LL, std::min(2147483648LL, expected));
    long long expected_consumed = end == text.c_str() ? -1 : end - text.c_str();
    if (!text.empty() && std::isspace(static_cast<unsigned char>(text[0])))
        expected_consumed = -1;
    ExactCopy copy = exact_copy(text);
    int64_t value = 12345;
    ScanResult r = scan_dimension(copy.first, copy.last, &value);
    long long got = consumed(r, copy);
    if (got != expected_consumed || (got >= 0 && value != expected)) {
        ADD_FAILURE() << "\"" << text << "\" gives " << value << " after " << got
                      << " bytes; strtoll " << expected << " after " << expected_consumed
                      << " bytes";
        return false;
    }
    return true;
}

TEST(ScanDimensionRandom, AgreesWithStrtoll) {
    if (!c_library_reads_like_glibc())
        GTEST_SKIP() << "this C library's strtoll is no reference";
    uint64_t samples = sample_count() / 10;
    for (uint64_t i = 0; i < samples; ++i) {
        std::string text = random_sign() +
                           (below(3) == 0 ? "0" + std::string(1, one_of("xX")) : "") +
                           random_run("0123456789abcdefABCDEFxXg+-. ", 0, 14);
        if (!dimension_agrees_with_strtoll(text))
            return;
    }
}
