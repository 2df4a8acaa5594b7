#include "tensor/numtext/numtext.h"

#include "tests/support/numtext_versions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "tests/unit/sample_count.h"

struct FormatCase {
    double value;
    const char* text;
};

static const char sentinel = '#';

// Returns the bit pattern of value as sixteen hexadecimal digits, for
// failure messages.
static std::string bits_of(double value) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    char text[32];
    snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

static double from_bits(uint64_t bits) {
    double value = 0;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Returns the text format_value makes for value, adding a failure when it
// writes past the length it returns.
static std::string formatted(double value) {
    char buffer[value_text_max + 16];
    memset(buffer, sentinel, sizeof buffer);
    size_t length = format_value(value, buffer, value_text_max);
    EXPECT_GT(length, 0u) << bits_of(value);
    EXPECT_LE(length, value_text_max) << bits_of(value);
    for (size_t i = length; i < sizeof buffer; ++i) {
        if (buffer[i] != sentinel) {
            ADD_FAILURE() << "byte " << i << " written beyond length " << length << " for "
                          << bits_of(value);
            break;
        }
    }
    return std::string(buffer, length < sizeof buffer ? length : sizeof buffer);
}

// Returns the text glibc's printf("%12.6f") makes for value: this C
// library's, except that a nan gets the minus of its sign bit, which not
// every C library writes.
static std::string reference_text(double value) {
    if (std::isnan(value))
        return std::signbit(value) ? "        -nan" : "         nan";
    char buffer[value_text_max + 16];
    int length = snprintf(buffer, sizeof buffer, "%12.6f", value);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return "<snprintf failed>";
    return std::string(buffer, static_cast<size_t>(length));
}

// Returns the reference text of value after checking format_value against
// it, adding a failure and counting it in *differences when they differ.
static std::string expect_as_reference(double value, int* differences) {
    const std::string expected = reference_text(value);
    const std::string actual = formatted(value);
    if (actual != expected) {
        ++*differences;
        ADD_FAILURE() << "value " << bits_of(value) << ": expected \"" << expected << "\", got \""
                      << actual << "\"";
    }
    return expected;
}

// Returns the versions this processor runs that have formatting routines
// of their own.
static std::vector<const NumtextVersion*> format_versions() {
    std::vector<const NumtextVersion*> versions;
    for (const NumtextVersion* runnable : runnable_versions()) {
        bool seen = false;
        for (const NumtextVersion* version : versions)
            seen = seen || version->format == runnable->format;
        if (!seen)
            versions.push_back(runnable);
    }
    return versions;
}

// Returns the texts the version text makes of the count values in one
// call, adding a failure when it writes past the length it returns.
static std::string formatted_together(const NumtextVersion* text, const double* values,
                                      size_t count) {
    std::vector<char> buffer(count * value_text_max + 16, sentinel);
    size_t length = text->format->format_values(values, count, buffer.data());
    EXPECT_LE(length, count * value_text_max) << text->name;
    // A store past the texts would lie just after them.
    size_t checked = std::min(buffer.size(), length + 2 * value_text_max);
    for (size_t i = length; i < checked; ++i) {
        if (buffer[i] != sentinel) {
            ADD_FAILURE() << text->name << ": byte " << i << " written beyond length " << length;
            break;
        }
    }
    return std::string(buffer.data(), std::min(length, buffer.size()));
}

// Returns after adding a failure for each version of the formatting routines
// that writes the count values otherwise than as the texts expected, one
// after the other.
static void expect_together(const double* values, size_t count, const std::string& expected) {
    for (const NumtextVersion* text : format_versions())
        EXPECT_EQ(formatted_together(text, values, count), expected) << text->name;
}

// Returns after adding a failure for each case of the table whose text
// differs from the expected one, formatted alone, four times in a row (so
// that a version that formats four at a time takes them its fast path)
// and with the other cases of the table.
template <size_t N> void expect_cases(const FormatCase (&cases)[N]) {
    std::vector<double> values;
    std::string texts;
    for (const FormatCase& c : cases) {
        EXPECT_EQ(formatted(c.value), c.text) << "value " << bits_of(c.value);
        double four[] = {c.value, c.value, c.value, c.value};
        expect_together(four, 4, std::string(c.text) + c.text + c.text + c.text);
        values.push_back(c.value);
        texts += c.text;
    }
    expect_together(values.data(), values.size(), texts);
}

static const FormatCase sign_and_width_cases[] = {
    {0.0, "    0.000000"},         {-0.0, "   -0.000000"},       {1.5, "    1.500000"},
    {-1.5, "   -1.500000"},        {0.1, "    0.100000"},        {12345.0, "12345.000000"},
    {-12345.678, "-12345.678000"}, {123456.5, "123456.500000"},  {-99999.5, "-99999.500000"},
    {1e-7, "    0.000000"},        {-0.0000004, "   -0.000000"}, {-1e-300, "   -0.000000"},
    {DBL_MIN, "    0.000000"},     {0x1p-1074, "    0.000000"},  {-0x1p-1074, "   -0.000000"},
};

TEST(FormatValue, SignAndWidth) {
    expect_cases(sign_and_width_cases);
}

// 0.0078125 is 2^-7, and odd multiples of it are the only doubles that fall
// exactly halfway between two six-decimal texts.
static const FormatCase rounding_cases[] = {
    {0.0078125, "    0.007812"},
    {-0.0078125, "   -0.007812"},
    {0.0234375, "    0.023438"},
    {0x1.0000000000001p+45, "35184372088832.007812"},
    {0x1.0000000000003p+45, "35184372088832.023438"},
    {4503599627370495.5, "4503599627370495.500000"},
    {0.0000005, "    0.000000"}, // just below 5e-7
    {0x1.0c6f7a0b5ed8cp-21, "    0.000000"},
    {0x1.0c6f7a0b5ed8ep-21, "    0.000001"},
    {-0.0000005, "   -0.000000"},
    {0.0000015, "    0.000002"},
    {0.0000025, "    0.000003"},
    {1e-6, "    0.000001"},
    {1.0000005, "    1.000001"},
    {0x1.8p-20, "    0.000001"},
    {9.9999995, "    9.999999"}, // just below the halfway point
    {9999.9999995, " 9999.999999"},
    {999999.9999995, "999999.999999"},
    {0x1.fffffffffffffp+32, "8589934591.999999"},
};

TEST(FormatValue, RoundsExactBinaryValueHalfToEven) {
    expect_cases(rounding_cases);
}

static const FormatCase carry_cases[] = {
    {0.9999995, "    1.000000"},        {0x1.fffffffffffffp-1, "    1.000000"},
    {9.9999996, "   10.000000"},        {99999.9999996, "100000.000000"},
    {999999.9999996, "1000000.000000"}, {999999999999.9999995, "1000000000000.000000"},
};

TEST(FormatValue, RoundingCarriesIntoIntegerDigits) {
    expect_cases(carry_cases);
}

// Their mantissas are shifted right by 63, 64, 73 and 74 bits: either side of
// the shift past which no integer bits are left in a 64-bit word, and either
// side of the one past which no value can round up to 0.000001.
static const FormatCase shift_edge_cases[] = {
    {0x1p-11, "    0.000488"},
    {0x1.fffffffffffffp-12, "    0.000488"},
    {0x1.fffffffffffffp-21, "    0.000001"},
    {0x1.fffffffffffffp-22, "    0.000000"},
};

TEST(FormatValue, FractionShiftEdges) {
    expect_cases(shift_edge_cases);
}

static const FormatCase large_cases[] = {
    {1e15, "1000000000000000.000000"},
    {-1e15, "-1000000000000000.000000"},
    {0x1p53, "9007199254740992.000000"},
    {9007199254740993.0, "9007199254740992.000000"},
    {0x1p53 + 2, "9007199254740994.000000"},
    {1e18, "1000000000000000000.000000"},
    {1e19, "10000000000000000000.000000"},
    {0x1.fffffffffffffp+63, "18446744073709549568.000000"},
    {0x1p64, "18446744073709551616.000000"},
    {-0x1p64, "-18446744073709551616.000000"},
    {0x1.0000000000001p64, "18446744073709555712.000000"},
    {1e22, "10000000000000000000000.000000"},
    {1e23, "99999999999999991611392.000000"},
    {0x1p96, "79228162514264337593543950336.000000"},
    {1e100, "10000000000000000159028911097599180468360808563945281389781327557747838772170381060"
            "813469985856815104.000000"},
    {DBL_MAX, "17976931348623157081452742373170435679807056752584499659891747680315726078002853876"
              "05895586327668781715404589535143824642343213268894641827684675467035375169860499105"
              "76551282076245490090389328944075868508455133942304583236903222948165808559332123348"
              "274797826204144723168738177180919299881250404026184124858368.000000"},
    {-DBL_MAX, "-1797693134862315708145274237317043567980705675258449965989174768031572607800285387"
               "60589558632766878171540458953514382464234321326889464182768467546703537516986049910"
               "57655128207624549009038932894407586850845513394230458323690322294816580855933212334"
               "8274797826204144723168738177180919299881250404026184124858368.000000"},
};

TEST(FormatValue, LargeValuesHaveAllTheirIntegerDigits) {
    expect_cases(large_cases);
}

// Either side of the widest values that fill the field of 12 exactly, and
// of the powers of ten where the digits pass from one lane of the digit
// split to the next: whole parts and decimals of every length.
static const FormatCase field_edge_cases[] = {
    {99999.999999, "99999.999999"},
    {99999.9999994, "99999.999999"},
    {99999.9999996, "100000.000000"},
    {100000.0, "100000.000000"},
    {-9999.999999, "-9999.999999"},
    {-9999.9999996, "-10000.000000"},
    {-10000.0, "-10000.000000"},
    {10000.0, "10000.000000"},
    {9999.0, " 9999.000000"},
    {-999.5, " -999.500000"},
    {-100.0, " -100.000000"},
    {98765.4321, "98765.432100"},
    {-8765.4321, "-8765.432100"},
    {10.000001, "   10.000001"},
    {12.000099, "   12.000099"},
    {1.0001, "    1.000100"},
    {0.999999, "    0.999999"},
    {0.99, "    0.990000"},
    {0.01, "    0.010000"},
    {0.009999, "    0.009999"},
    {0x1.8p-11, "    0.000732"},
    {0x1p52, "4503599627370496.000000"},
    {-0x1p52, "-4503599627370496.000000"},
};

TEST(FormatValue, FieldAndDigitLaneEdges) {
    expect_cases(field_edge_cases);
}

static const FormatCase special_cases[] = {
    {std::numeric_limits<double>::infinity(), "         inf"},
    {-std::numeric_limits<double>::infinity(), "        -inf"},
    {std::numeric_limits<double>::quiet_NaN(), "         nan"},
    {-std::numeric_limits<double>::quiet_NaN(), "        -nan"},
    {from_bits(0x7ff0000000000001), "         nan"}, // signalling
    {from_bits(0xfff8000000000001), "        -nan"}, // with a payload
};

TEST(FormatValue, InfinitiesAndNans) {
    expect_cases(special_cases);
}

TEST(FormatValue, LongestTextFitsTheLargestBuffer) {
    EXPECT_EQ(formatted(-DBL_MAX).size(), value_text_max);
}

TEST(FormatValue, TooSmallCapacityWritesNothing) {
    double values[] = {1.5,
                       -0.0,
                       123456.5,
                       1e20,
                       -DBL_MAX,
                       -std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::quiet_NaN()};
    for (const double value : values) {
        const std::string expected = formatted(value);
        char buffer[value_text_max + 16];
        for (size_t capacity = 0; capacity < expected.size(); ++capacity) {
            memset(buffer, sentinel, sizeof buffer);
            EXPECT_EQ(format_value(value, buffer, capacity), 0u)
                << bits_of(value) << " capacity " << capacity;
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, sentinel))
                << bits_of(value) << " capacity " << capacity;
        }
        memset(buffer, sentinel, sizeof buffer);
        EXPECT_EQ(format_value(value, buffer, expected.size()), expected.size()) << bits_of(value);
        EXPECT_EQ(std::string(buffer, expected.size()), expected);
    }
}

// Returns how many random values each randomized test compares: the
// TENZOR_FORMAT_SAMPLES environment variable, or a million.
static uint64_t sample_count() {
    return sample_count_setting("TENZOR_FORMAT_SAMPLES", 1000000);
}

// Returns whether reference_text agrees with every chosen case, so that
// this C library's printf can stand in for glibc's on random values.
static bool reference_is_glibc() {
    const FormatCase* tables[] = {sign_and_width_cases, rounding_cases, carry_cases,
                                  shift_edge_cases,     large_cases,    field_edge_cases,
                                  special_cases};
    size_t sizes[] = {std::size(sign_and_width_cases), std::size(rounding_cases),
                      std::size(carry_cases),          std::size(shift_edge_cases),
                      std::size(large_cases),          std::size(field_edge_cases),
                      std::size(special_cases)};
    for (size_t t = 0; t < std::size(tables); ++t) {
        for (size_t i = 0; i < sizes[t]; ++i)
            if (reference_text(tables[t][i].value) != tables[t][i].text)
                return false;
    }
    return true;
}

// Returns after comparing format_value with reference_text for
// sample_count() values drawn by next, adding a failure for each of the
// first ten differences; and every version's format_values on the values
// in rows of seven, so that each version that formats four at a time meets
// them in every lane and also alone.
template <typename Next> void expect_same_as_reference(Next next) {
    if (!reference_is_glibc())
        GTEST_SKIP() << "this C library's printf(\"%12.6f\") differs from glibc's";
    uint64_t count = sample_count();
    std::mt19937_64 random(20240611);
    const std::vector<const NumtextVersion*> versions = format_versions();
    const size_t row_length = 7;
    double row[row_length];
    std::string row_texts;
    int differences = 0;
    for (uint64_t i = 0; i < count && differences < 10; ++i) {
        double value = next(random);
        const std::string expected = expect_as_reference(value, &differences);
        row[i % row_length] = value;
        row_texts += expected;
        if (i % row_length != row_length - 1)
            continue;
        for (const NumtextVersion* text : versions) {
            if (formatted_together(text, row, row_length) != row_texts) {
                ++differences;
                ADD_FAILURE() << text->name << ": a row differs from its values alone, "
                              << bits_of(row[0]) << " first";
            }
        }
        row_texts.clear();
    }
}

TEST(FormatValueRandom, BitPatternsMatchPrintf) {
    uint64_t exponent_bits = 0x7ff0000000000000;
    uint64_t fraction_bits = 0x000fffffffffffff;
    expect_same_as_reference([&](std::mt19937_64& random) {
        uint64_t bits = random();
        // Most patterns are taken as they come; the rest are bent towards
        // subnormals, zeros, powers of two, infinities and nans.
        switch (random() % 16) {
        case 0:
            return from_bits(bits & ~exponent_bits);
        case 1:
            return from_bits(bits | exponent_bits);
        case 2:
            return from_bits(bits & ~fraction_bits);
        case 3:
            return from_bits(bits & ~(exponent_bits | fraction_bits));
        case 4:
            return from_bits((bits | exponent_bits) & ~fraction_bits);
        default:
            return from_bits(bits);
        }
    });
}

// Returns a random integer of a random number of bits, from 1 to bits_max.
static uint64_t random_integer(std::mt19937_64& random, unsigned bits_max) {
    unsigned bits = 1 + static_cast<unsigned>(random() % bits_max);
    return random() >> (64 - bits);
}

// Returns value or its negative, at random.
static double random_sign(std::mt19937_64& random, double value) {
    return (random() & 1) != 0 ? -value : value;
}

TEST(FormatValueRandom, TiesAndTheirNeighboursMatchPrintf) {
    expect_same_as_reference([](std::mt19937_64& random) {
        uint64_t odd = random_integer(random, 53) | 1;
        double tie = std::ldexp(static_cast<double>(odd), -7);
        switch (random() % 3) {
        case 0:
            return random_sign(random, std::nextafter(tie, 0.0));
        case 1:
            return random_sign(random, std::nextafter(tie, HUGE_VAL));
        default:
            return random_sign(random, tie);
        }
    });
}

TEST(FormatValueRandom, BinaryFractionsMatchPrintf) {
    expect_same_as_reference([](std::mt19937_64& random) {
        uint64_t numerator = random_integer(random, 53);
        int shift = static_cast<int>(random() % 100);
        return random_sign(random, std::ldexp(static_cast<double>(numerator), -shift));
    });
}

TEST(FormatValueRandom, DecimalNumbersMatchPrintf) {
    double powers[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    expect_same_as_reference([&](std::mt19937_64& random) {
        // Numbers of up to 18 digits with up to 18 decimals.  Half of them
        // end in 5, which with seven decimals is a tie in decimal that only
        // the exact binary value settles.
        uint64_t digits = random() % 1000000000000000000;
        if (random() % 2 == 0) {
            digits = digits / 10 * 10 + 5;
        }
        double scale = powers[random() % std::size(powers)];
        return random_sign(random, static_cast<double>(digits) / scale);
    });
}

TEST(FormatValueRandom, UsualValuesMatchPrintf) {
    double scales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    expect_same_as_reference([&](std::mt19937_64& random) {
        // Values as files hold them, a few exact ties, and now and then a
        // zero or a value too small to show.
        switch (random() % 16) {
        case 0:
            return random_sign(random, 0.0);
        case 1:
            return random_sign(random, std::ldexp(static_cast<double>(random() % 1000), -40));
        case 2:
            return random_sign(random,
                               std::ldexp(static_cast<double>(random_integer(random, 20) | 1), -7));
        default: {
            double scale = scales[random() % std::size(scales)];
            double magnitude = static_cast<double>(random() % 1000000000000) / 1e8;
            return random_sign(random, std::round(magnitude * scale) / scale);
        }
        }
    });
}

// The digits come from splitting groups of four by multiplying with
// reciprocals, which holds for every group below 10^4: each group of the
// field meets every value here, whole parts up to the widest that fit
// (with and without a sign) and decimals of every pattern.
TEST(FormatValueRandom, EveryFourDigitGroupMatchesPrintf) {
    if (!reference_is_glibc())
        GTEST_SKIP() << "this C library's printf(\"%12.6f\") differs from glibc's";
    int differences = 0;
    for (int x = 0; x < 10000 && differences < 10; ++x) {
        double values[] = {
            // The group of the whole part's first four digits, the one of the
            // last digit and the first two decimals, and the last four decimals.
            x * 10 + 9 + (x % 100) * 0.01 + x * 1e-6,
            -(x + (x % 100) * 0.01 + (9999 - x) * 1e-6),
            x * 1e-4,
            x * 1e-6,
        };
        for (const double value : values)
            expect_as_reference(value, &differences);
    }
}
