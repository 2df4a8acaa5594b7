/*
 * Checks the wording of input faults as the user sees them. The first two tests call
 * escape_fault_text directly, for what it escapes and how it behaves when the output buffer is
 * small. The last one fills an InputFault by hand, has write_input_fault print it to std::cout and
 * compares the captured text with the full Slovak message, so a change of wording has to be made
 * here too.
 */
#include "app/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

// Returns the text as a message shows it.
static std::string shown(const std::string& text, bool cut) {
    // Room for the longest result: a byte takes up to four characters as \xHH, and a cut text adds
    // three dots.
    char out[4 * fault_text_max + 4];
    size_t length = escape_fault_text(text.data(), text.size(), cut, out, sizeof out);
    return std::string(out, length);
}

// Bytes from the space to ~ stay as they are, quotes and backslashes included. Others become \x
// and two upper-case digits, byte by byte, so a two-byte UTF-8 character gives two escapes.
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

// Nothing is written in part. In 6 bytes, "a" and \x01 take 5 and the three dots no longer fit, so
// they are left out whole; of two escapes only the first fits, giving 4.
TEST(FaultText, StaysWithinTheCapacity) {
    char out[6];
    EXPECT_EQ(escape_fault_text("a\x01", 2, true, out, sizeof out), 5u);
    EXPECT_EQ(std::string(out, 5), "a\\x01");
    EXPECT_EQ(escape_fault_text("\x01\x02", 2, false, out, 6), 4u);
}

// Returns what write_input_fault writes for fault, of a tensor of 2 x 3 x 4.
static std::string message_of(const InputFault& fault) {
    std::ostringstream captured;
    // The stream's own buffer is put back before captured is destroyed, or std::cout would be left
    // pointing at a dead buffer.
    std::streambuf* kept = std::cout.rdbuf(captured.rdbuf());
    write_input_fault(&fault, 2, 3, 4);
    std::cout.rdbuf(kept);
    return captured.str();
}

// A message puts the fault into words as the load hands it over: its place
// in the file, its element, its text escaped and its hint.
TEST(InputFaultMessage, PutsTheFaultIntoWords) {
    const std::string place = "  Subor TENZOR.TXT, riadok 3, stlpec 7: ";
    const std::string semicolon = " Cisla sa oddeluju medzerou, nie bodkociarkou.";
    const std::string comma = " Cisla sa oddeluju medzerou, nie ciarkou.";
    const std::string decimal_comma = " Desatinna cast sa oddeluje bodkou, nie ciarkou.";
    struct Case {
        InputFaultKind kind;
        // Shown only for element faults; the dimension rows leave it at zeros and their messages
        // do not mention it.
        ElementPlace element;
        std::string text;
        bool cut;
        // Picks the advice after the message. The hint for both a decimal comma and a semicolon
        // adds two sentences, the comma's first.
        SeparatorHint hint;
        std::string message;
    } cases[] = {
        {input_fault_element_not_number,
         {2, 3, 4},
         ",5",
         false,
         separator_hint_decimal_comma,
         place + "prvok T(2,3,4) \",5\" nie je cislo." + decimal_comma + "\n"},
        {input_fault_element_not_number,
         {1, 2, 3},
         ",5;2",
         false,
         separator_hint_decimal_comma_semicolon,
         place + "prvok T(1,2,3) \",5;2\" nie je cislo." + decimal_comma + semicolon + "\n"},
        {input_fault_element_not_number,
         {2, 1, 1},
         ",2",
         true,
         separator_hint_comma,
         place + "prvok T(2,1,1) \",2...\" nie je cislo." + comma + "\n"},
        {input_fault_element_not_number,
         {1, 1, 2},
         "x\x01",
         false,
         separator_hint_none,
         place + "prvok T(1,1,2) \"x\\x01\" nie je cislo.\n"},
        {input_fault_dimension_not_integer,
         {0, 0, 0},
         ";2",
         false,
         separator_hint_semicolon,
         place + "rozmer tenzora T \";2\" nie je cele cislo." + semicolon + "\n"},
        {input_fault_dimension_negative,
         {0, 0, 0},
         "-5",
         false,
         separator_hint_none,
         place + "rozmer tenzora T \"-5\" je zaporny.\n"},
        {input_fault_dimension_too_large,
         {0, 0, 0},
         "2147483648",
         false,
         separator_hint_none,
         place + "rozmer tenzora T \"2147483648\" je prilis velky.\n"},
        {input_fault_missing_element,
         {2, 1, 3},
         "",
         false,
         separator_hint_none,
         "  Subor TENZOR.TXT sa konci pred prvkom T(2,1,3) tenzora T radu 2x3x4.\n"},
    };
    for (const Case& c : cases) {
        InputFault fault = {};
        fault.kind = c.kind;
        // Line and column are the same for each row and must match the numbers in place. The
        // missing element's message shows neither.
        fault.line = 3;
        fault.column = 7;
        fault.element = c.element;
        fault.text_length = c.text.size();
        // The text goes in with its length and no terminator of its own, so a new row's text must
        // fit the fault's array.
        memcpy(fault.text, c.text.data(), c.text.size());
        fault.text_cut = c.cut;
        fault.hint = c.hint;
        EXPECT_EQ(message_of(fault), c.message);
    }
}
