#include "app/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// Returns the fault record the reader makes of a fault of kind whose whole
// text is text, with white space before it when after_space.
static InputFault fault_of(InputFaultKind kind, bool after_space, const std::string& text) {
    InputFault fault = {};
    fault.kind = kind;
    fault.text_length = std::min(text.size(), fault_text_max);
    memcpy(fault.text, text.data(), fault.text_length);
    fault.text_cut = text.size() > fault_text_max;
    size_t later = text.find_first_of(",;", fault.text_length);
    fault.later_separator = later == std::string::npos ? 0 : text[later];
    fault.after_space = after_space;
    return fault;
}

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
        // Past the 20 bytes kept, the reader tells the first separator.
        {element, false, "," + digits, separator_hint_decimal_comma},
        {element, false, "," + digits + ";2,5", separator_hint_decimal_comma_semicolon},
        {element, false, "," + digits + ",5;2", separator_hint_comma},
        {element, false, ",5;" + digits + ",5", separator_hint_decimal_comma_semicolon},
        {dimension, false, ";" + digits, separator_hint_semicolon},
    };
    for (const Case& c : cases) {
        InputFault fault = fault_of(c.kind, c.after_space, c.text);
        EXPECT_EQ(choose_separator_hint(&fault), c.hint)
            << "fault " << c.kind << (c.after_space ? " after space: " : ": ") << c.text;
    }
}
