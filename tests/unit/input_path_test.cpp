#include "app/build_input_path.h"

#include <gtest/gtest.h>

#include <string>

static const PathStyle linux_style = {'/', false};
static const PathStyle windows_style = {'\\', true};

// Returns what join_input_path makes of executable_path, or "(too long)".
static std::string joined(const std::string& executable_path, PathStyle style) {
    char out[path_capacity];
    if (!join_input_path(executable_path.c_str(), style, "TENZOR.TXT", out, sizeof out)) {
        EXPECT_STREQ(out, "");
        return "(too long)";
    }
    return out;
}

// Returns count copies of the UTF-8 text of one character.
static std::string repeated(const std::string& character, size_t count) {
    std::string text;
    for (size_t c = 0; c < count; c++)
        text += character;
    return text;
}

TEST(InputPath, TakesTheFolderThroughItsLastSeparator) {
    EXPECT_EQ(joined("C:\\work\\tool\\prog.exe", windows_style),
              "C:\\work\\tool\\inputs\\TENZOR.TXT");
    EXPECT_EQ(joined("C:\\prog.exe", windows_style), "C:\\inputs\\TENZOR.TXT");
    EXPECT_EQ(joined("/usr/local/bin/tenzor", linux_style), "/usr/local/bin/inputs/TENZOR.TXT");
    EXPECT_EQ(joined("/tenzor", linux_style), "/inputs/TENZOR.TXT");
    EXPECT_EQ(joined("/a.b/c d/tenzor", linux_style), "/a.b/c d/inputs/TENZOR.TXT");
    // Only the platform's own separator counts.
    EXPECT_EQ(joined("/odd\\name/tenzor", linux_style), "/odd\\name/inputs/TENZOR.TXT");
    EXPECT_EQ(joined("C:/mixed\\x/prog.exe", windows_style), "C:/mixed\\inputs\\TENZOR.TXT");
    EXPECT_EQ(joined("prog.exe", windows_style), "inputs\\TENZOR.TXT");
    EXPECT_EQ(joined("", linux_style), "inputs/TENZOR.TXT");
    // UTF-8 bytes pass through unchanged.
    EXPECT_EQ(joined("C:\\Users\\Jo\xc5\xbeo\\prog.exe", windows_style),
              "C:\\Users\\Jo\xc5\xbeo\\inputs\\TENZOR.TXT");
}

TEST(InputPath, MeasuresInThePlatformsUnits) {
    struct Case {
        const char* text;
        size_t bytes, utf16_units;
    } cases[] = {
        {"", 0, 0},
        {"C:\\x", 4, 4},
        {"Jo\xc5\xbeo", 5, 4},              // z with caron: two bytes, one unit
        {"\xe6\x95\xb0\xe6\x8d\xae", 6, 2}, // two CJK characters: three bytes each
        {"a\xf0\x9f\x98\x80"
         "b",
         6, 4}, // beyond U+FFFF: four bytes, a surrogate pair
    };
    for (const Case& c : cases) {
        size_t length = std::string(c.text).size();
        EXPECT_EQ(path_length(c.text, length, linux_style), c.bytes) << c.text;
        EXPECT_EQ(path_length(c.text, length, windows_style), c.utf16_units) << c.text;
    }
}

// A folder of 237 units, its final separator included, leaves a path of
// 254 units, which fits with its NUL; one more does not.  Linux counts
// bytes, Windows UTF-16 units, so a folder of letters with diacritics or of
// CJK characters fits Windows where its bytes alone would not.
TEST(InputPath, FitsAFolderOf237UnitsAndNoMore) {
    struct Case {
        PathStyle style;
        std::string character; // what the folder is made of
        size_t units_each;
    } cases[] = {
        {linux_style, "d", 1},
        {windows_style, "d", 1},
        {windows_style, "\xc5\xbe", 1},
        {windows_style, "\xe6\x95\xb0", 1},
        {windows_style, "\xf0\x9f\x98\x80", 2},
    };
    for (const Case& c : cases) {
        std::string separator(1, c.style.separator);
        std::string folder_237 = std::string(1 + 235 % c.units_each, 'C') +
                                 repeated(c.character, 235 / c.units_each) + separator;
        std::string expected = folder_237 + "inputs" + separator + "TENZOR.TXT";
        EXPECT_EQ(joined(folder_237 + "a-long-program-name-that-does-not-count", c.style),
                  expected);
        EXPECT_EQ(path_length(expected.data(), expected.size(), c.style), path_length_max);
        EXPECT_EQ(joined("d" + folder_237 + "x", c.style), "(too long)") << c.character;
        EXPECT_EQ(joined(repeated(c.character, 300) + separator + "x", c.style), "(too long)");
    }
    // A folder of 119 letters with diacritics: 239 bytes, but 120 units.
    std::string diacritics = repeated("\xc5\xbe", 119);
    EXPECT_EQ(joined(diacritics + "/x", linux_style), "(too long)");
    EXPECT_EQ(joined(diacritics + "\\x", windows_style), diacritics + "\\inputs\\TENZOR.TXT");
}

TEST(InputPath, RespectsTheCallersCapacity) {
    char out[26];
    EXPECT_FALSE(join_input_path("/abcdefg/x", linux_style, "TENZOR.TXT", out, 26));
    EXPECT_TRUE(join_input_path("/abcdef/x", linux_style, "TENZOR.TXT", out, 26));
    EXPECT_STREQ(out, "/abcdef/inputs/TENZOR.TXT");
    EXPECT_FALSE(join_input_path("/x", linux_style, "TENZOR.TXT", out, 0));
}
