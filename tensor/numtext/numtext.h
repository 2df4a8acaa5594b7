// The text of numbers: the numbers of the input file read from a range of
// bytes, and the fixed-point text of the values written.  Nothing here
// knows of tensors, files or memory: each routine takes a [first, last)
// range or a buffer the caller owns, allocates nothing and throws nothing.
//
// The reader and the printer call two small sets of routines, one for
// scanning and one for formatting, which come in three versions (of the
// number text, as this folder calls it): plain C++, the reference the
// others are held to; SSE2, which every x86-64 processor has; and AVX2.
// Which version a run takes is chosen once, as the program starts, in
// dispatch.cpp, the one file that asks the processor and reads the
// environment.
#ifndef TENZOR_NUMTEXT_NUMTEXT_H
#define TENZOR_NUMTEXT_NUMTEXT_H

#include <cstddef>
#include <cstdint>

enum ScanStatus : uint64_t {
    scan_ok,      // a number was read; ptr is just past it
    scan_invalid, // no prefix of the range is a number; ptr == first
};

struct ScanResult {
    const char* ptr;
    ScanStatus status;
};

// Returns whether c is white space: space, \t, \n, \v, \f or \r.
inline bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Returns whether c may stand in the parentheses after "nan".
inline bool is_nan_payload(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A dimension, as scanf's "%i" reads it: optional sign, then 0x or 0X and
// hexadecimal digits, or 0 and octal digits, or decimal digits; the longest
// prefix that forms an integer is taken.  The magnitude saturates at 2^31,
// so *value lies in [-2^31, 2^31] and says whether the number fits a
// non-negative 32-bit int.
ScanResult scan_dimension(const char* first, const char* last, int64_t* value);

// An element, as strtod reads a double: optional sign, then a decimal or
// hexadecimal floating constant, "inf", "infinity" or "nan" (in any case,
// "nan" optionally followed by a parenthesised run of letters, digits and
// underscores); correctly rounded, out of range giving +-inf or +-0 and the
// subnormals in between.  The longest prefix that forms a number is taken.
ScanResult scan_element(const char* first, const char* last, double* value);

// Returns the last white-space byte in [first, last), or nullptr.
const char* find_last_space(const char* first, const char* last);

// The width of the field every value fills at least: the text of a value
// is longer only when it does not fit.
constexpr size_t value_field_width = 12;

// The longest text format_value makes: "-" and the 309 digits of the
// largest double, then "." and six decimals.
constexpr size_t value_text_max = 317;

// Returns the number of bytes written to out (no NUL is added): the value
// rounded to six decimals, right-aligned in a field of at least
// value_field_width characters, byte for byte as glibc's printf("%12.6f")
// writes it; "inf", "-inf", "nan" and "-nan" for the special values.
// Returns 0 and writes nothing when capacity is too small for the text.
size_t format_value(double value, char* out, size_t capacity);

// The line breaks ('\n') in a range of bytes: how many, and where the last
// one is (nullptr when there is none).
struct LineBreaks {
    uint64_t count;
    const char* last;
};

// What the reader calls on every element and every buffer.
struct ScanRoutines {
    // Returns how many elements, at most capacity, are read one after
    // another from first, each from where the last one ended: the white
    // space before it skipped, then scan_element over [token, last), where
    // the token has to start before limit (at most last); stops at the
    // first that is no number.  Stores each one's value in values and its
    // end in ends.
    size_t (*scan_elements)(const char* first, const char* limit, const char* last, double* values,
                            const char** ends, size_t capacity);
    // Returns the line breaks in [first, last).
    LineBreaks (*count_line_breaks)(const char* first, const char* last);
    // Returns the bytes of UTF-8 stored at out, which has room for 3 bytes
    // a unit: the text of the UTF-16 code units of [first, last), two bytes
    // each, big-endian where big_endian says and little-endian otherwise;
    // a surrogate pair is its one character, any other surrogate U+FFFD.
    // Sets *next to where it stopped: last, or the odd byte at its end, or
    // a high surrogate in its last unit, whose pair may follow the range.
    size_t (*decode_utf16)(const unsigned char* first, const unsigned char* last, bool big_endian,
                           char* out, const unsigned char** next);
};

// The bytes of UTF-8 decode_utf16 stores at most for each unit.
constexpr size_t utf8_bytes_per_unit_max = 3;

// What the printer calls on every row.
struct FormatRoutines {
    // Returns the number of bytes written to out: the texts of the count
    // values, one after the other, each as format_value writes it.  out
    // has room for count * value_text_max bytes.
    size_t (*format_values)(const double* values, size_t count, char* out);
};

// The versions of the number text, the plainest first.
enum VersionId {
    version_plain,
    version_sse2,
    version_avx2,
};

constexpr int version_count = 3;

// One version of the number text: its name and its routines.
struct NumtextVersion {
    VersionId id;
    const char* name;
    const ScanRoutines* scan;
    const FormatRoutines* format;
};

// Returns the version of id, or nullptr when this processor cannot run it:
// for the tests and benchmarks, which compare the versions.
const NumtextVersion* runnable_version(VersionId id);

// The environment variable through which a test forces the version a run
// takes, by its name; without it the run takes the widest version that
// the processor runs.
constexpr const char* version_forcing_variable = "TENZOR_FORCE_VERSION";

// The exit status of a run whose forced version cannot be taken: one that
// the processor cannot run, or a name of none.
constexpr int forced_version_refused_status = 2;

// Returns the version a run takes, where forced is the name it is forced
// to, or nullptr, and runs[id] says whether the processor runs version id:
// the version of that name, and without forced the widest the processor
// runs; nullptr where the processor cannot run the version of that name,
// or no version has it.
const NumtextVersion* choose_version(const char* forced, const bool runs[version_count]) noexcept;

// Returns the routines of the version this run takes, as choose_version
// makes it of TENZOR_FORCE_VERSION on this processor.  A run forced to a
// version that cannot be taken ends before main, with
// forced_version_refused_status and a line on standard error.
const ScanRoutines* chosen_scan_routines();
const FormatRoutines* chosen_format_routines();

#endif
