// A fault of the input file as the reader hands it over, whole: what it is,
// where it lies, the text that fails and the hint its message gives, so
// that a message need only put it into words.
#ifndef TENZOR_TENSOR_INPUT_FAULT_H
#define TENZOR_TENSOR_INPUT_FAULT_H

#include <cstddef>
#include <cstdint>

enum InputFaultKind {
    input_fault_none,
    input_fault_missing_dimensions,    // the file ends before the third dimension
    input_fault_dimension_not_integer, // a dimension does not start as an integer
    input_fault_dimension_negative,
    input_fault_dimension_too_large, // above 2147483647
    input_fault_element_not_number,  // an element does not start as a number
    input_fault_missing_element,     // the file ends before the element
    input_fault_read_error,
};

// The hint that follows the message for a faulty dimension or element, by
// the separator its text starts with.
enum SeparatorHint {
    separator_hint_none,
    separator_hint_semicolon,               // numbers parted by ';'
    separator_hint_comma,                   // numbers parted by ','
    separator_hint_decimal_comma,           // a number with a decimal comma
    separator_hint_decimal_comma_semicolon, // such numbers, parted by ';'
};

// The most bytes of the failing text that a fault keeps: a message shows no
// more of it (README.md, Messages).
constexpr size_t fault_text_max = 20;

// The 1-based indices of an element, as the block labels count.
struct ElementPlace {
    uint64_t i, j, k;
};

struct InputFault {
    InputFaultKind kind;
    uint64_t line;        // 1-based; 0 for a fault with no place in the text
    uint64_t column;      // 1-based, in bytes
    ElementPlace element; // of a fault met at an element; 0, 0, 0 before the elements
    char text[fault_text_max];
    size_t text_length;
    bool text_cut; // the failing text goes on past text_length bytes
    SeparatorHint hint;
};

#endif
