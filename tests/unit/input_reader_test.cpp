#include "tensor/input_reader.h"
#include "tests/support/numtext_versions.h"

#include <gtest/gtest.h>
#include <unistd.h> // getpid, which MinGW-w64 declares here too

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A file holding text, read through a buffer of the given size.  The file
// lies in the working directory, which ctest sets to the build's folder:
// the C runtime's tmpfile() on Windows writes to the root of the drive,
// where a user may not write, under names that clash between tests run at
// once.  So the name is this process's and this test's own.
struct ReaderFixture {
    char name[256];
    FILE* file;
    unsigned char units[input_units_min];
    InputText text;
    std::vector<char> buffer;
    InputReader reader;
};

// Returns true with fixture set up to read text from a new file, as
// Windows' text with crlf_text, with the scanning routines of scan, or
// false after adding a failure when the file cannot be made.
static bool open_reader(ReaderFixture* fixture, const std::string& text, size_t capacity,
                        bool crlf_text = false, const ScanRoutines* scan = chosen_scan_routines()) {
    static unsigned serial = 0;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    int length = snprintf(fixture->name, sizeof fixture->name, "input_reader_test.%s.%s.%d.%u.tmp",
                          test->test_suite_name(), test->name(), int(getpid()), serial++);
    if (length < 0 || size_t(length) >= sizeof fixture->name) {
        ADD_FAILURE() << "the name of the test's file does not fit " << sizeof fixture->name
                      << " bytes";
        return false;
    }
    fixture->file = fopen(fixture->name, "w+b");
    if (fixture->file == nullptr) {
        ADD_FAILURE() << "cannot make " << fixture->name
                      << " in the working directory: " << strerror(errno);
        return false;
    }
    if (fwrite(text.data(), 1, text.size(), fixture->file) != text.size() ||
        fseek(fixture->file, 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "cannot write " << fixture->name << ": " << strerror(errno);
        fclose(fixture->file);
        remove(fixture->name);
        return false;
    }
    fixture->buffer.assign(capacity, '\0');
    input_text_init(&fixture->text, fixture->file, scan, crlf_text, fixture->units,
                    sizeof fixture->units);
    input_reader_init(&fixture->reader, &fixture->text, fixture->buffer.data(), capacity, scan);
    return true;
}

// Closes and removes the fixture's file, adding a failure when it stays.
static void close_reader(ReaderFixture* fixture) {
    fclose(fixture->file);
    if (remove(fixture->name) != 0)
        ADD_FAILURE() << "cannot remove " << fixture->name << ": " << strerror(errno);
}

struct Outcome {
    bool ok;
    std::vector<double> values; // the dimensions, then the elements read
    InputFault fault;
    uint64_t offset; // the bytes read past, at the end
};

// Returns what reading the dimensions and then up to count elements of
// text gives, stopping at the first fault, with the given version of the
// scanning routines; with crlf_text, the text is read as Windows' text.
static Outcome read_all(const std::string& text, size_t count, const NumtextVersion* version,
                        size_t capacity = input_buffer_min, bool crlf_text = false) {
    Outcome outcome = {};
    ReaderFixture fixture;
    if (!open_reader(&fixture, text, capacity, crlf_text, version->scan))
        return outcome;
    int32_t m = 0, n = 0, o = 0;
    outcome.ok = read_dimensions(&fixture.reader, &m, &n, &o, &outcome.fault);
    if (outcome.ok) {
        outcome.values = {double(m), double(n), double(o)};
        for (size_t e = 0; e < count && outcome.ok; e++) {
            double value;
            outcome.ok = read_element(&fixture.reader, &value, &outcome.fault);
            if (outcome.ok)
                outcome.values.push_back(value);
        }
    }
    outcome.offset = input_offset(&fixture.reader);
    close_reader(&fixture);
    return outcome;
}

// Checks that text reads as the numbers expected, with every version of
// the scanning routines.
static void expect_reads(const std::string& text, const std::vector<double>& expected) {
    for (const NumtextVersion* version : runnable_versions()) {
        Outcome outcome = read_all(text, expected.size() - 3, version);
        if (!outcome.ok) {
            ADD_FAILURE() << version->name << ": fault " << outcome.fault.kind << " in: " << text;
            continue;
        }
        EXPECT_EQ(outcome.values, expected) << version->name << ": " << text;
    }
}

// The fault that one version of the scanning routines met.
struct VersionFault {
    const char* version;
    InputFault fault;
};

// Returns the fault that reading text as far as count elements meets with
// each version of the scanning routines; a version that meets none adds a
// failure instead.
static std::vector<VersionFault> faults_of(const std::string& text, size_t count) {
    std::vector<VersionFault> faults;
    for (const NumtextVersion* version : runnable_versions()) {
        Outcome outcome = read_all(text, count, version);
        if (outcome.ok)
            ADD_FAILURE() << version->name << ": no fault in: " << text;
        else
            faults.push_back(VersionFault{version->name, outcome.fault});
    }
    return faults;
}

// Checks that text fails with kind at line and column, showing shown (with
// "..." when cut), after count elements at most.
static void expect_fault(const std::string& text, size_t count, InputFaultKind kind, uint64_t line,
                         uint64_t column, const std::string& shown) {
    for (const VersionFault& met : faults_of(text, count)) {
        EXPECT_EQ(met.fault.kind, kind) << met.version << ": " << text;
        EXPECT_EQ(met.fault.line, line) << met.version << ": " << text;
        EXPECT_EQ(met.fault.column, column) << met.version << ": " << text;
        std::string got(met.fault.text, met.fault.text_length);
        if (met.fault.text_cut)
            got += "...";
        EXPECT_EQ(got, shown) << met.version << ": " << text;
    }
}

TEST(InputReader, ReadsDimensionsAndElements) {
    expect_reads("1 2 3 4 5 6 7 8 9", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    expect_reads("\xef\xbb\xbf"
                 "1 1 1 2.5",
                 {1, 1, 1, 2.5});
    expect_reads("  010\t0x10\r\n+3", {8, 16, 3});
    expect_reads("08 7", {0, 8, 7});
    expect_reads("1 1 3 1.5-2.5+1", {1, 1, 3, 1.5, -2.5, 1});
    expect_reads("1 1 2\v-0\f.25", {1, 1, 2, -0.0, 0.25});
    expect_reads("2147483647 0 0", {2147483647, 0, 0});
}

TEST(InputReader, ReportsFaultsWithPlaceAndText) {
    expect_fault("", 0, input_fault_missing_dimensions, 0, 0, "");
    expect_fault("1 2 \n\n", 0, input_fault_missing_dimensions, 0, 0, "");
    expect_fault("1\n\n   y 2", 0, input_fault_dimension_not_integer, 3, 4, "y");
    expect_fault("1 -0x10 2", 0, input_fault_dimension_negative, 1, 3, "-0x10");
    expect_fault("1 1 4294967296", 0, input_fault_dimension_too_large, 1, 5, "4294967296");
    expect_fault("1 1 2147483648abc", 0, input_fault_dimension_too_large, 1, 5, "2147483648");
    expect_fault("1 1 1\r\n\t\tz", 1, input_fault_element_not_number, 2, 3, "z");
    expect_fault("1 1 2 1 ,5", 2, input_fault_element_not_number, 1, 9, ",5");
    expect_fault("1 1 2 1", 2, input_fault_missing_element, 0, 0, "");
    expect_fault("1 1 1 abcdefghijklmnopqrstu", 1, input_fault_element_not_number, 1, 7,
                 "abcdefghijklmnopqrst...");
    expect_fault("\xef\xbb\xbf x", 0, input_fault_dimension_not_integer, 1, 2, "x");
}

static std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    for (size_t c = 0; c < count; c++)
        text += piece;
    return text;
}

// Returns the bytes of a file in UTF-16 holding units, in the order
// big_endian says, after a byte order mark where mark says.
static std::string utf16_file(const std::u16string& units, bool big_endian, bool mark) {
    std::string bytes;
    if (mark)
        bytes += big_endian ? "\xfe\xff" : "\xff\xfe";
    for (char16_t unit : units) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Checks that two readings, of the same text in two encodings, came to the
// same: the same values, or the same fault at the same place with the same
// text and hint, and the same bytes of text read past.
static void expect_same_outcome(const Outcome& got, const Outcome& expected,
                                const std::string& what) {
    EXPECT_EQ(got.ok, expected.ok) << what;
    EXPECT_EQ(got.values, expected.values) << what;
    EXPECT_EQ(got.offset, expected.offset) << what;
    if (got.ok || expected.ok)
        return;
    EXPECT_EQ(got.fault.kind, expected.fault.kind) << what;
    EXPECT_EQ(got.fault.line, expected.fault.line) << what;
    EXPECT_EQ(got.fault.column, expected.fault.column) << what;
    EXPECT_EQ(std::string(got.fault.text, got.fault.text_length),
              std::string(expected.fault.text, expected.fault.text_length))
        << what;
    EXPECT_EQ(got.fault.text_cut, expected.fault.text_cut) << what;
    EXPECT_EQ(got.fault.hint, expected.fault.hint) << what;
    EXPECT_EQ(got.fault.element.i, expected.fault.element.i) << what;
    EXPECT_EQ(got.fault.element.j, expected.fault.element.j) << what;
    EXPECT_EQ(got.fault.element.k, expected.fault.element.k) << what;
}

// A file in UTF-16 reads as the same text saved as UTF-8, in either order,
// with a byte order mark or without one where its first unit tells, through
// a buffer small enough for many refills; a unit that forms no character
// reads as U+FFFD, an odd last byte and a last unit that starts a pair as
// nothing.
TEST(InputReader, ReadsUtf16AsTheSameTextInUtf8) {
    struct Case {
        std::u16string units;
        std::string utf8; // the same text
        bool starts_text; // its first unit tells UTF-16 without a mark
    } cases[] = {
        {u"2 2 3 1 2 3 4 5 6 7 8 9 10 11 12", "2 2 3 1 2 3 4 5 6 7 8 9 10 11 12", true},
        {u"1\t2\t3\r\n1,5\t2\t3\r\n4\t5\t6", "1\t2\t3\r\n1,5\t2\t3\r\n4\t5\t6", true},
        {u"2;2;3", "2;2;3", true},
        {u"1 1 2 1,5;2,5", "1 1 2 1,5;2,5", true},
        {u"1 1 3 1 \u017e2 3",
         "1 1 3 1 \xc5\xbe"
         "2 3",
         true},
        {u"1 1 2 \u4e2d\U0001F600 4", "1 1 2 \xe4\xb8\xad\xf0\x9f\x98\x80 4", true},
        {u"1 1 2 7 \xd800x", "1 1 2 7 \xef\xbf\xbdx", true},
        {u"1 1 2 7 \xdc00", "1 1 2 7 \xef\xbf\xbd", true},
        {u"1 1 2 7 8\xd83d", "1 1 2 7 8", true},
        // A U+FEFF after the file's byte order mark is text, in UTF-16 as
        // after the mark of a file in UTF-8.
        {u"\ufeff1 1 1 x",
         "\xef\xbb\xbf\xef\xbb\xbf"
         "1 1 1 x",
         false},
        {u"1 1 1 " + std::u16string(300, u'9'), "1 1 1 " + std::string(300, '9'), true},
        // A separator near the end of what the buffer shows of a token
        // decides its hint, in UTF-16 as in UTF-8.
        {u"1 1 2\n1,5" + std::u16string(248, u'x') + u",",
         "1 1 2\n1,5" + std::string(248, 'x') + ",", true},
        {u"1 1 2\n1,5" + std::u16string(246, u'\u00e1') + u";",
         "1 1 2\n1,5" + repeated("\xc3\xa1", 246) + ";", true},
        {u"1 1 1\n\n  " + std::u16string(20, u'\u00e1') + u"x",
         "1 1 1\n\n  " + repeated("\xc3\xa1", 20) + "x", true},
    };
    for (const Case& c : cases) {
        for (const NumtextVersion* version : runnable_versions()) {
            Outcome expected = read_all(c.utf8, 400, version);
            for (bool big_endian : {false, true})
                for (bool mark : {true, false}) {
                    if (!mark && !c.starts_text)
                        continue;
                    std::string file = utf16_file(c.units, big_endian, mark);
                    std::string what = std::string(version->name) +
                                       (big_endian ? ", big endian" : ", little endian") +
                                       (mark ? ", marked: " : ": ") + c.utf8;
                    expect_same_outcome(read_all(file, 400, version), expected, what);
                    // An odd last byte is no text.
                    expect_same_outcome(read_all(file + "7", 400, version), expected,
                                        what + " and an odd byte");
                }
        }
    }
}

// Returns the element's place as a message names it.
static std::string place_of(const InputFault& fault) {
    return "T(" + std::to_string(fault.element.i) + "," + std::to_string(fault.element.j) + "," +
           std::to_string(fault.element.k) + ")";
}

// Each element's fault names its place, 1-based as the block labels count,
// k the fastest; a dimension's names none.
TEST(InputReader, NamesTheElementsPlace) {
    const int32_t m = 2, n = 3, o = 4;
    uint64_t i = 1, j = 1, k = 1;
    std::string elements;
    for (int32_t e = 0; e < m * n * o; e++) {
        std::string expected =
            "T(" + std::to_string(i) + "," + std::to_string(j) + "," + std::to_string(k) + ")";
        for (const char* end : {"z", ""})
            for (const VersionFault& met : faults_of("2 3 4 " + elements + end, size_t(e) + 1)) {
                EXPECT_EQ(met.fault.kind,
                          *end ? input_fault_element_not_number : input_fault_missing_element)
                    << met.version << ": " << e;
                EXPECT_EQ(place_of(met.fault), expected) << met.version << ": " << e;
            }
        elements += std::to_string(e) + " ";
        if (++k > uint64_t(o)) {
            k = 1;
            if (++j > uint64_t(n)) {
                j = 1;
                i++;
            }
        }
    }
    for (const VersionFault& met : faults_of("2 3 x", 0)) {
        EXPECT_EQ(met.fault.kind, input_fault_dimension_not_integer) << met.version;
        EXPECT_EQ(place_of(met.fault), "T(0,0,0)") << met.version;
    }
}

// The reader chooses the hint by the separator that the failing text starts
// with.  Each case is the whole failing text of a fault of kind, which white
// space comes right before when after_space: a dimension's after the first
// dimension, an element's after the first of two.
TEST(SeparatorHint, FollowsTheSeparatorTheTextStartsWith) {
    const InputFaultKind dimension = input_fault_dimension_not_integer;
    const InputFaultKind element = input_fault_element_not_number;
    const std::string digits(25, '5');
    struct Case {
        InputFaultKind kind;
        bool after_space;
        std::string text;
        SeparatorHint hint;
    } cases[] = {
        {dimension, false, ";2;3", separator_hint_semicolon},
        {dimension, true, ";", separator_hint_semicolon},
        {element, false, ";2;3", separator_hint_semicolon},
        {element, false, ";2,5", separator_hint_semicolon},
        {element, false, ",5", separator_hint_decimal_comma},
        {element, false, ",25e3", separator_hint_decimal_comma},
        {element, false, ",5;2,5", separator_hint_decimal_comma_semicolon},
        {element, false, ",5;", separator_hint_decimal_comma_semicolon},
        {element, false, ",5;2,5,5", separator_hint_decimal_comma_semicolon},
        {element, false, ",2,3", separator_hint_comma},
        {element, false, ",5,5;2", separator_hint_comma},
        {element, false, ",", separator_hint_comma},
        {element, false, ",,5", separator_hint_comma},
        {element, false, ",;5", separator_hint_comma},
        {element, false, ",x", separator_hint_comma},
        {element, true, ",5", separator_hint_comma},
        {element, true, ",", separator_hint_comma},
        {dimension, false, ",5", separator_hint_comma},
        {dimension, false, ",2,3", separator_hint_comma},
        {dimension, true, ",", separator_hint_comma},
        {element, false, "x;2", separator_hint_none},
        {element, false, "abc", separator_hint_none},
        {dimension, false, "x,2", separator_hint_none},
        {input_fault_dimension_negative, false, "-5", separator_hint_none},
        {input_fault_dimension_too_large, true, "2147483648", separator_hint_none},
        {input_fault_missing_element, false, "", separator_hint_none},
        // Past the 20 bytes kept, the first separator counts too.
        {element, false, "," + digits, separator_hint_decimal_comma},
        {element, false, "," + digits + ";2,5", separator_hint_decimal_comma_semicolon},
        {element, false, "," + digits + ",5;2", separator_hint_comma},
        {element, false, ",5;" + digits + ",5", separator_hint_decimal_comma_semicolon},
        {dimension, false, ";" + digits, separator_hint_semicolon},
    };
    for (const Case& c : cases) {
        bool of_dimension = c.kind == dimension || c.kind == input_fault_dimension_negative ||
                            c.kind == input_fault_dimension_too_large;
        std::string text =
            (of_dimension ? "1" : "1 1 2 1") + std::string(c.after_space ? " " : "") + c.text;
        for (const VersionFault& met : faults_of(text, of_dimension ? 0 : 2)) {
            EXPECT_EQ(met.fault.kind, c.kind) << met.version << ": " << text;
            EXPECT_EQ(met.fault.hint, c.hint) << met.version << ": " << text;
            EXPECT_EQ(std::string(met.fault.text, met.fault.text_length),
                      c.text.substr(0, fault_text_max))
                << met.version << ": " << text;
        }
    }
}

// Whether white space comes before the failing text, and the first
// separator past the bytes kept as far as the buffer shows it, are told
// across refills too.
TEST(SeparatorHint, TellsWhatSurroundsTheFailingText) {
    const InputFaultKind dimension = input_fault_dimension_not_integer;
    const InputFaultKind element = input_fault_element_not_number;
    const std::string spaces(2 * input_buffer_min, ' ');
    const std::string digits(30, '5');
    const std::string past_the_buffer(input_buffer_min, '5');
    struct Case {
        std::string text;
        size_t count; // elements to read
        InputFaultKind kind;
        SeparatorHint hint;
    } cases[] = {
        {"2;2;3", 0, dimension, separator_hint_semicolon},
        {"2 ;2;3", 0, dimension, separator_hint_semicolon},
        {"\xef\xbb\xbf,", 0, dimension, separator_hint_comma},
        {"1 1 2 1,5", 2, element, separator_hint_decimal_comma},
        {"1 1 2,5", 1, element, separator_hint_decimal_comma},
        {"1 1 2 1\n,5", 2, element, separator_hint_comma},
        {"1 1 2" + spaces + "1,5", 2, element, separator_hint_decimal_comma},
        {"1 1 2 1" + spaces + ",5", 2, element, separator_hint_comma},
        {"1 1 2 1," + digits + ";2," + digits, 2, element, separator_hint_decimal_comma_semicolon},
        {"1 1 2 1," + digits + ",2;3", 2, element, separator_hint_comma},
        {"1 1 2 1," + digits + " ;", 2, element, separator_hint_decimal_comma},
        {"1 1 2 1," + past_the_buffer + ",2;3", 2, element, separator_hint_decimal_comma},
        {"1 1 2 1" + spaces + "," + past_the_buffer + ";2", 2, element, separator_hint_comma},
        {"1 1 -" + digits + ",1 1", 0, input_fault_dimension_negative, separator_hint_none},
        {"1 1 2 1\n;5" + digits, 2, element, separator_hint_semicolon},
    };
    for (const Case& c : cases)
        for (const VersionFault& met : faults_of(c.text, c.count)) {
            EXPECT_EQ(met.fault.kind, c.kind) << met.version << ": " << c.text;
            EXPECT_EQ(met.fault.hint, c.hint) << met.version << ": " << c.text;
        }
}

// Checks that text reads as the numbers expected with every version of the
// scanning routines, and that the token after them is no number, reported on
// the last line at the given column.
static void expect_reads_and_stop(const std::string& text, const std::vector<double>& expected,
                                  uint64_t column) {
    size_t count = expected.size() - 3;
    uint64_t lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const NumtextVersion* version : runnable_versions()) {
        Outcome outcome = read_all(text, count, version);
        EXPECT_TRUE(outcome.ok) << version->name;
        EXPECT_EQ(outcome.values, expected) << version->name;
        // The line count survives the refills too.
        Outcome after = read_all(text, count + 1, version);
        EXPECT_FALSE(after.ok) << version->name;
        EXPECT_EQ(after.fault.kind, input_fault_element_not_number) << version->name;
        EXPECT_EQ(after.fault.line, lines) << version->name;
        EXPECT_EQ(after.fault.column, column) << version->name;
    }
}

// A file far larger than the buffer reads the same as one that fits, with
// tokens and line breaks cut by every refill.
TEST(InputReader, ReadsAcrossRefills) {
    std::string text = "1 1 30000\n";
    std::vector<double> expected = {1, 1, 30000};
    for (int e = 0; e < 30000; e++) {
        double value = (e % 2 ? -1 : 1) * (e * 0.125 + 1e-3 * (e % 7));
        char number[64];
        snprintf(number, sizeof number, "%.17g%s", value, e % 11 == 0 ? "\r\n" : " ");
        text += number;
        expected.push_back(value);
    }
    text += "\n  stop";
    expect_reads_and_stop(text, expected, 3);
}

// Short numbers, which the wider versions read 16 bytes at a time, between
// runs of white space of every length, read the same across refills.
TEST(InputReader, ReadsShortNumbersAcrossRefills) {
    const int count = 40000;
    std::string text = "1 1 " + std::to_string(count) + "\n";
    std::vector<double> expected = {1, 1, count};
    const std::string spaces[] = {" ", "\n", "  \t ", "\r\n", std::string(40, ' '), " \n \n\v\f "};
    for (int e = 0; e < count; e++) {
        char number[64];
        snprintf(number, sizeof number, "%.*f", e % 7, (e % 3 == 0 ? -1 : 1) * e * 0.731);
        text += number;
        text += spaces[e % 6];
        expected.push_back(strtod(number, nullptr));
    }
    text += "stop";
    expect_reads_and_stop(text, expected, 1);
}

// A number longer than the whole buffer cannot be seen whole; it is
// refused as no number, never misread.
TEST(InputReader, RefusesANumberLongerThanTheBuffer) {
    std::string digits(3 * input_buffer_min, '1');
    expect_fault("1 1 1 " + digits, 1, input_fault_element_not_number, 1, 7,
                 std::string(fault_text_max, '1') + "...");
    // One that fits is read, however long.
    std::string zeros(input_buffer_min / 2, '0');
    expect_reads("1 1 1 " + zeros + "1.5", {1, 1, 1, 1.5});

    // The ")" of a "nan(" may lie past the buffer's end, and with it the
    // number's end, so such a payload is no number either, closed or not.
    std::string payload(2 * input_buffer_min, 'a');
    std::string shown = "nan(" + std::string(fault_text_max - 4, 'a') + "...";
    expect_fault("1 1 1 nan(" + payload + ")", 1, input_fault_element_not_number, 1, 7, shown);
    expect_fault("1 1 2 nan(" + payload + " 5", 1, input_fault_element_not_number, 1, 7, shown);
    // A "(" whose run of letters ends inside the buffer shows that the
    // "nan" ends before it, however long the token goes on.
    for (const NumtextVersion* version : runnable_versions()) {
        Outcome bare = read_all("1 1 1 nan(a-" + payload, 1, version);
        EXPECT_TRUE(bare.ok) << version->name;
        if (!bare.ok)
            continue;
        EXPECT_TRUE(std::isnan(bare.values[3])) << version->name;
    }
    for (const NumtextVersion* version : runnable_versions()) {
        Outcome fitting =
            read_all("1 1 1 nan(" + payload.substr(0, input_buffer_min / 2) + ")", 1, version);
        EXPECT_TRUE(fitting.ok) << version->name;
        if (!fitting.ok)
            continue;
        EXPECT_TRUE(std::isnan(fitting.values[3])) << version->name;
    }
}

// The longest number is a matter of its own length alone: one of that
// length is read whatever follows it, white space, the file's end, another
// number or text touching it, a token far longer than the buffer; one byte
// more is no number, whatever follows it.
TEST(InputReader, TakesTheLongestNumberWhateverFollowsIt) {
    const size_t longest = input_buffer_min - input_lookahead;
    const std::string long_text(2 * input_buffer_min, 'y');
    const std::string followers[] = {
        "",                // the file's end
        " ",               // white space
        "\n",              // a line break
        "-2",              // another number
        "x",               // text
        "e+x" + long_text, // an exponent that is none, in a token past the buffer
        "-2" + long_text,  // another number, in a token past the buffer
        std::string(2 * input_buffer_min, '+'),
    };
    for (size_t length : {longest - 1, longest, longest + 1}) {
        // Leading zeros: the same value, 1, at every length.
        std::string number = std::string(length - 1, '0') + "1";
        std::string shown = std::string(fault_text_max, '0') + "...";
        bool fits = length <= longest;
        for (const std::string& follower : followers) {
            SCOPED_TRACE("a number of " + std::to_string(length) + " bytes, then \"" +
                         follower.substr(0, 8) + "\"");
            if (fits)
                expect_reads("1 1 1 " + number + follower, {1, 1, 1, 1});
            else
                expect_fault("1 1 1 " + number + follower, 1, input_fault_element_not_number, 1, 7,
                             shown);
            // As a dimension, octal 1; the second and third dimensions follow
            // it directly.
            std::string dimensions = number + "+1+1" + follower;
            if (fits)
                expect_reads(dimensions, {1, 1, 1});
            else
                expect_fault(dimensions, 0, input_fault_dimension_not_integer, 1, 1, shown);
        }
        // After a short element, in the same buffer as it: the batch that
        // scans both stops before the long one.
        if (fits)
            expect_reads("1 1 3 5 " + number + " 6", {1, 1, 3, 5, 1, 6});
        else
            expect_fault("1 1 3 5 " + number + " 6", 3, input_fault_element_not_number, 1, 9,
                         shown);
    }
}

TEST(InputReader, CountsTheBytesReadPast) {
    ReaderFixture fixture;
    ASSERT_TRUE(open_reader(&fixture, " 1 2 3 4.5 ", input_buffer_min));
    int32_t m, n, o;
    InputFault fault;
    double value;
    // Everything is read before any check, so that the file is removed
    // however the checks go.
    bool dimensions_read = read_dimensions(&fixture.reader, &m, &n, &o, &fault);
    uint64_t after_dimensions = input_offset(&fixture.reader);
    bool element_read = dimensions_read && read_element(&fixture.reader, &value, &fault);
    uint64_t after_element = input_offset(&fixture.reader);
    close_reader(&fixture);
    ASSERT_TRUE(dimensions_read);
    EXPECT_EQ(after_dimensions, 6u);
    ASSERT_TRUE(element_read);
    EXPECT_EQ(after_element, 10u);
}

// Returns text with spaces added up to length bytes.
static std::string padded(const std::string& text, size_t length) {
    return text + std::string(length > text.size() ? length - text.size() : 0, ' ');
}

// Returns lines of numbers, each ending in CR LF, of lengths that put the
// line breaks at every place of the refills: count numbers, then "z".
static std::string crlf_lines(int count) {
    std::string text = "1 1 " + std::to_string(count) + "\r\n";
    for (int e = 0; e < count; e++)
        text += std::to_string(e) + std::string(size_t(e % 13), ' ') + "\r\n";
    return text + "z";
}

// Returns text with every CR LF made LF, as the C library's text mode on
// Windows reads it.
static std::string lf_lines(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

// Windows' text is read as the C library's text mode there hands it over:
// the raw bytes read as Windows' text give what the text of the second
// column gives read as it is, with the same values, faults, lines,
// columns and offsets.  The first read of the reader's 256-byte buffer takes bytes 0 to
// 255, so a byte at 255 or 256 lies at the buffer's edge.  Each case ends
// in a fault, whose place shows how the bytes before it were taken.
TEST(InputReader, ReadsWindowsTextAsItsTextModeDoes) {
    const size_t edge = input_buffer_min - 1; // the last byte of the first read
    struct Case {
        const char* name;
        std::string raw;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF, a line break", "1 1 9\r\n1\r\n\r\n2 z", "1 1 9\n1\n\n2 z"},
        {"CR LF across the buffer's edge", padded("1 1 9 1", edge) + "\r\n2 z",
         padded("1 1 9 1", edge) + "\n2 z"},
        {"a lone CR, white space of its own column", "1 1 9 1\r2\r\r3 z\r", "1 1 9 1\r2\r\r3 z\r"},
        {"a lone CR at the buffer's edge", padded("1 1 9 1", edge) + "\r5 z",
         padded("1 1 9 1", edge) + "\r5 z"},
        {"CR CR LF, a CR and a line break", "1 1 9 1\r\r\n2 z", "1 1 9 1\r\n2 z"},
        {"CR CR LF, the LF past the buffer's edge", padded("1 1 9 1", edge - 1) + "\r\r\n2 z",
         padded("1 1 9 1", edge - 1) + "\r\n2 z"},
        {"CR CR LF, the second CR past the buffer's edge", padded("1 1 9 1", edge) + "\r\r\n2 z",
         padded("1 1 9 1", edge) + "\r\n2 z"},
        {"a CR at the end of the file", "1 1 9 1\r", "1 1 9 1\r"},
        {"Ctrl-Z in the middle ends the text", "1 1 9\r\n1.5 \x1a 2.5\r\n3.5 z", "1 1 9\n1.5 "},
        {"Ctrl-Z right after a number", "1 1 9 2.5\x1az", "1 1 9 2.5"},
        {"Ctrl-Z in the dimensions", "1 1\x1a 9 z", "1 1"},
        {"Ctrl-Z first",
         "\x1a"
         "1 1 9 z",
         ""},
        {"Ctrl-Z the last byte of a read", padded("1 1 9 1", edge) + "\x1a z",
         padded("1 1 9 1", edge)},
        {"Ctrl-Z the first byte of the next read", padded("1 1 9 1", edge + 1) + "\x1a z",
         padded("1 1 9 1", edge + 1)},
        {"a CR, then Ctrl-Z past the buffer's edge", padded("1 1 9 1", edge) + "\r\x1a z",
         padded("1 1 9 1", edge) + "\r"},
        {"a token filling the buffer up to CR LF",
         "1 1 2\r\n" + std::string(edge - 8, '0') + "1\r\nz",
         "1 1 2\n" + std::string(edge - 8, '0') + "1\nz"},
        {"a byte order mark and CR LF",
         "\xef\xbb\xbf"
         "1\r\n1\r\n1\r\n z",
         "\xef\xbb\xbf"
         "1\n1\n1\n z"},
        {"CR LF at every place of the refills", crlf_lines(900), lf_lines(crlf_lines(900))},
    };
    for (const Case& c : cases)
        for (const NumtextVersion* version : runnable_versions()) {
            Outcome got = read_all(c.raw, 1000, version, input_buffer_min, true);
            Outcome expected = read_all(c.text, 1000, version);
            std::string where = std::string(c.name) + ", " + version->name;
            EXPECT_EQ(got.ok, expected.ok) << where;
            EXPECT_EQ(got.values, expected.values) << where;
            EXPECT_EQ(got.fault.kind, expected.fault.kind) << where;
            EXPECT_EQ(got.fault.line, expected.fault.line) << where;
            EXPECT_EQ(got.fault.column, expected.fault.column) << where;
            EXPECT_EQ(place_of(got.fault), place_of(expected.fault)) << where;
            EXPECT_EQ(got.fault.hint, expected.fault.hint) << where;
            EXPECT_EQ(got.offset, expected.offset) << where;
            EXPECT_EQ(std::string(got.fault.text, got.fault.text_length),
                      std::string(expected.fault.text, expected.fault.text_length))
                << where;
        }
}
