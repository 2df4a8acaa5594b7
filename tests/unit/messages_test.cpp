#include "app/messages.h"

#include <gtest/gtest.h>

#include <string>

// Returns the text as a message shows it.
static std::string shown(const std::string& text, bool cut) {
    char out[4 * fault_text_max + 4];
    size_t length = escape_fault_text(text.data(), text.size(), cut, out, sizeof out);
    return std::string(out, length);
}

TEST(FaultText, ShowsPrintableAsciiAndEscapesTheRest) {
    EXPECT_EQ(shown("abc", false), "abc");
    EXPECT_EQ(shown("a\"b\\c~ !", false), "a\"b\\c~ !");
    EXPECT_EQ(shown(std::string("\x00\x1f\x7f\x80\xff", 5), false), "\\x00\\x1F\\x7F\\x80\\xFF");
    EXPECT_EQ(shown("\x1b[31m", false), "\\x1B[31m");
    EXPECT_EQ(shown("\xc5\xbe", false), "\\xC5\\xBE");
    EXPECT_EQ(shown("abcdefghijklmnopqrst", true), "abcdefghijklmnopqrst...");
    EXPECT_EQ(shown(std::string(fault_text_max, '\xff'), true), [] {
        std::string all;
        for (size_t b = 0; b < fault_text_max; b++)
            all += "\\xFF";
        return all + "...";
    }());
}

TEST(FaultText, StaysWithinTheCapacity) {
    char out[6];
    EXPECT_EQ(escape_fault_text("a\x01", 2, true, out, sizeof out), 5u);
    EXPECT_EQ(std::string(out, 5), "a\\x01");
    EXPECT_EQ(escape_fault_text("\x01\x02", 2, false, out, 6), 4u);
}
