#include "tensor/numtext/numtext.h"
#include "tests/support/numtext_versions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Returns bytes in memory of exactly their size, so that a sanitizer
// catches any read outside them.
static std::vector<char> exact_bytes(const std::string& text) {
    return std::vector<char>(text.begin(), text.end());
}

// Returns the offset of p in bytes, or -1 for nullptr, for messages.
static long long offset_in(const std::vector<char>& bytes, const char* p) {
    return p == nullptr ? -1 : p - bytes.data();
}

// Returns a string of length bytes drawn from alphabet.
static std::string random_text(std::mt19937_64& random, size_t length,
                               const std::string& alphabet) {
    std::string text(length, ' ');
    for (char& c : text)
        c = alphabet[random() % alphabet.size()];
    return text;
}

// The alphabets of the random texts, from mostly white space to none.
static const std::string alphabets[] = {
    " \t\n\v\f\r", " \n1.-", "  \n7", "12345.-+eE\x80\xff", "x",
};

// Returns after checking that version counts the line breaks of bytes as
// the plain version does.
static void expect_line_breaks(const NumtextVersion* version, const std::vector<char>& bytes) {
    const char* first = bytes.data();
    const char* last = first + bytes.size();
    LineBreaks expected = plain_version()->scan->count_line_breaks(first, last);
    LineBreaks got = version->scan->count_line_breaks(first, last);
    EXPECT_EQ(got.count, expected.count) << version->name << ", " << bytes.size() << " bytes";
    EXPECT_EQ(offset_in(bytes, got.last), offset_in(bytes, expected.last))
        << version->name << ", " << bytes.size() << " bytes";
}

TEST(ScanVersions, CountLineBreaksAsPlain) {
    std::mt19937_64 random(11);
    for (const NumtextVersion* version : runnable_versions(false)) {
        for (int round = 0; round < 3000; ++round) {
            const std::string& alphabet = alphabets[random() % std::size(alphabets)];
            // Lengths past the most blocks whose counts fit one byte.
            size_t length = round % 4 == 0 ? random() % 20000 : random() % 200;
            expect_line_breaks(version, exact_bytes(random_text(random, length, alphabet)));
        }
        // Every byte a break, so that every column of a block counts more
        // than a byte holds.
        expect_line_breaks(version, exact_bytes(std::string(20000, '\n')));
        expect_line_breaks(version,
                           exact_bytes(std::string(20000, 'a') + "\n" + std::string(40, 'a')));
    }
}

// Returns a token of the kind the reader meets: mostly short decimal
// numbers, some long, some with exponents, some no number at all.  Signs
// of every kind go before the long ones too, which the wider versions read
// past their fast paths.
static std::string random_token(std::mt19937_64& random) {
    static const char* const signs[] = {"", "-", "+"};
    char text[64];
    switch (random() % 8) {
    case 0: {
        const char* sign = signs[random() % std::size(signs)];
        double magnitude = static_cast<double>(random() >> 11) * 0x1p-40;
        snprintf(text, sizeof text, "%s%.17g", sign, magnitude);
        break;
    }
    case 1:
        snprintf(text, sizeof text, "%ge%d", static_cast<double>(random() % 100000) / 100,
                 static_cast<int>(random() % 40) - 20);
        break;
    case 2: {
        static const char* const words[] = {
            "inf",  "-nan",      "0x1.8p3", "1,5", "x",         "-",   ".",      "1.5-2",
            "+inf", "-infinity", "-0x1p-3", "+0x", "-nan(1_a)", "+-1", "-.5e-3", "-0"};
        return words[random() % std::size(words)];
    }
    default:
        snprintf(text, sizeof text, "%s%.*f", random() % 2 == 0 ? "-" : "",
                 static_cast<int>(random() % 7), static_cast<double>(random() % 20000000) / 1000);
        break;
    }
    return text;
}

// One element after white space, a batch of one, as the plain version reads it.
TEST(ScanVersions, ScanNextElementAsPlain) {
    std::mt19937_64 random(13);
    for (const NumtextVersion* version : runnable_versions(false)) {
        for (int round = 0; round < 200000; ++round) {
            // White space of every kind and length before the token, and
            // after it sometimes white space, sometimes more of the file,
            // sometimes the end of the range.
            std::string spaces = random_text(random, random() % 40, alphabets[0]);
            std::string after = random() % 4 == 0 ? "" : random_text(random, random() % 24, " 1\n");
            std::vector<char> bytes = exact_bytes(spaces + random_token(random) + after);
            const char* first = bytes.data();
            const char* last = first + bytes.size();
            const char* limit = first + random() % (bytes.size() + 1);
            double expected = 12345.0;
            double got = 12345.0;
            ScanResult reference = scan_next(plain_version()->scan, first, limit, last, &expected);
            ScanResult r = scan_next(version->scan, first, limit, last, &got);
            bool same = r.status == reference.status &&
                        (r.status != scan_ok ||
                         (r.ptr == reference.ptr && memcmp(&got, &expected, sizeof got) == 0));
            if (!same) {
                ADD_FAILURE() << version->name << ": \"" << std::string(first, last)
                              << "\" with limit " << (limit - first) << ": status " << r.status
                              << " after " << (r.ptr - first) << " bytes, " << got << "; plain "
                              << reference.status << " after " << (reference.ptr - first)
                              << " bytes, " << expected;
                break;
            }
        }
    }
}

// The token must start before limit, in every version, whatever follows.
TEST(ScanVersions, ScanNextElementNeedsTheTokenBeforeLimit) {
    struct Case {
        const char* text;
        size_t first, limit;
        ScanStatus status;
    };
    const std::string tail(40, ' ');
    const Case cases[] = {
        {"  12", 0, 2, scan_invalid}, {"  12", 0, 3, scan_ok},      {" 12", 0, 1, scan_invalid},
        {" 12", 0, 2, scan_ok},       {"12 5", 3, 1, scan_invalid}, {"12 5", 3, 3, scan_invalid},
        {"12 5", 2, 4, scan_ok},
    };
    for (const NumtextVersion* version : runnable_versions()) {
        for (const Case& c : cases) {
            for (const std::string& after : {std::string(), tail}) {
                std::vector<char> bytes = exact_bytes(c.text + after);
                const char* first = bytes.data() + c.first;
                double value = 0.0;
                ScanResult r = scan_next(version->scan, first, bytes.data() + c.limit,
                                         bytes.data() + bytes.size(), &value);
                EXPECT_EQ(r.status, c.status) << version->name << ": \"" << c.text << "\" from "
                                              << c.first << ", limit " << c.limit;
            }
        }
    }
}

// Returns after checking that version scans the elements of bytes from
// first, with limit and capacity, as the plain version does: as many, to
// the same ends, with the same values bit for bit.
static bool expect_elements_as_plain(const NumtextVersion* version, const std::vector<char>& bytes,
                                     size_t first, size_t limit, size_t capacity) {
    const char* data = bytes.data();
    const char* last = data + bytes.size();
    std::vector<double> expected(capacity + 1, 12345.0), got(capacity + 1, 12345.0);
    std::vector<const char*> expected_ends(capacity + 1), ends(capacity + 1);
    size_t expected_count = plain_version()->scan->scan_elements(
        data + first, data + limit, last, expected.data(), expected_ends.data(), capacity);
    size_t count = version->scan->scan_elements(data + first, data + limit, last, got.data(),
                                                ends.data(), capacity);
    size_t differs = 0;
    while (differs < count && differs < expected_count && ends[differs] == expected_ends[differs] &&
           memcmp(&got[differs], &expected[differs], sizeof(double)) == 0)
        ++differs;
    if (count == expected_count && differs == count)
        return true;
    ADD_FAILURE() << version->name << ": \"" << std::string(data, last) << "\" from " << first
                  << " with limit " << limit << " and room for " << capacity << ": " << count
                  << " elements, plain " << expected_count << "; the first that differs is "
                  << differs
                  << (differs < count && differs < expected_count
                          ? ", " + std::to_string(got[differs]) + " up to " +
                                std::to_string(ends[differs] - data) + " against " +
                                std::to_string(expected[differs]) + " up to " +
                                std::to_string(expected_ends[differs] - data)
                          : std::string());
    return false;
}

TEST(ScanVersions, ScanElementsAsPlain) {
    std::mt19937_64 random(17);
    for (const NumtextVersion* version : runnable_versions(false)) {
        for (int round = 0; round < 30000; ++round) {
            // Tokens of every kind, mostly short numbers, apart by one
            // byte of white space, sometimes by none, sometimes by a run
            // longer than the wider versions' window.
            std::string input = random_text(random, random() % 70, alphabets[0]);
            size_t tokens = random() % 30;
            for (size_t t = 0; t < tokens; ++t) {
                input += random_token(random);
                switch (random() % 8) {
                case 0:
                    break;
                case 1:
                    input += random_text(random, 2 + random() % 80, alphabets[0]);
                    break;
                default:
                    input += random() % 4 == 0 ? "\n" : " ";
                    break;
                }
            }
            std::vector<char> bytes = exact_bytes(input);
            size_t limit = random() % 4 == 0 ? random() % (bytes.size() + 1) : bytes.size();
            size_t capacity = random() % 4 == 0 ? random() % 4 : 1 + random() % 40;
            if (!expect_elements_as_plain(version, bytes, 0, limit, capacity))
                break;
        }
    }
}

// Numbers that the wider versions take a window at a time, where a window
// or the range ends and where they must leave a token to the slow path,
// with their value counted on, read as the plain version reads them.
TEST(ScanVersions, ScanElementsAtTheEdges) {
    struct Case {
        std::string text;
        size_t first, limit_back; // the limit lies limit_back bytes before the end
        size_t capacity, count;
    };
    const std::string row = "1 -2.5 3.25 -4 5. .5 -.75 0 -0 123456789012345 ";
    const std::string many = row + row + row + row + row + row;
    const size_t many_count = 60;
    const Case cases[] = {
        {many, 0, 0, 100, many_count},
        {many, 0, 0, 7, 7},
        {many, 0, 0, 0, 0},
        {many, 3, 0, 100, many_count - 1},   // from inside a token: "2.5" first
        {many, 0, many.size() - 31, 100, 9}, // the limit at the start of a token
        {many, 0, many.size() - 32, 100, 10},
        {std::string(63, ' ') + "12.5 " + many, 0, 0, 100, many_count + 1},
        {std::string(60, ' ') + "-12.5678" + std::string(80, ' '), 0, 0, 10, 1},
        {std::string(64, ' ') + many, 0, 0, 100, many_count},
        {many + "9", 0, 0, 100, many_count + 1},
        {"1.5-2.5+1 +7 " + many, 0, 0, 100, many_count + 4},
        {many + "1.2.3 " + many, 0, 0, 200, 2 * many_count + 2},
        {many + "1/5 " + many, 0, 0, 200, many_count + 1},
        {many + "- " + many, 0, 0, 200, many_count},
        {many + ". " + many, 0, 0, 200, many_count},
        {many + "-. " + many, 0, 0, 200, many_count},
        {many + "1234567890123456 " + many, 0, 0, 200, 2 * many_count + 1},
        {many + "-12345678901.234 " + many, 0, 0, 200, 2 * many_count + 1},
        {many + std::string(100, '7') + " " + many, 0, 0, 200, 2 * many_count + 1},
        {many + "1e5 0x1p3 inf nan " + many, 0, 0, 200, 2 * many_count + 4},
        {many + "12\x01 3", 0, 0, 200, many_count + 1},
        {many + "12\x80" + many, 0, 0, 200, many_count + 1},
        {many + "1,5 " + many, 0, 0, 200, many_count + 1},
    };
    for (const NumtextVersion* version : runnable_versions()) {
        for (const Case& c : cases) {
            std::vector<char> bytes = exact_bytes(c.text);
            size_t limit = bytes.size() - c.limit_back;
            expect_elements_as_plain(version, bytes, c.first, limit, c.capacity);
            std::vector<double> values(c.capacity + 1);
            std::vector<const char*> ends(c.capacity + 1);
            size_t count = version->scan->scan_elements(
                bytes.data() + c.first, bytes.data() + limit, bytes.data() + bytes.size(),
                values.data(), ends.data(), c.capacity);
            EXPECT_EQ(count, c.count) << version->name << ": \"" << c.text << "\"";
        }
    }
}
