// The input file's text read front to back through a buffer the caller
// owns: the three dimensions, then the elements one at a time, each fault
// whole with its place and text and the hint its message gives.  The text
// is the file's as input_text.h reads it, in UTF-8 and translated as
// Windows' text where the platform's is; lines, columns and offsets are
// those of that text.
#ifndef TENZOR_TENSOR_INPUT_READER_H
#define TENZOR_TENSOR_INPUT_READER_H

#include "tensor/input_fault.h"
#include "tensor/input_text.h"
#include "tensor/numtext/numtext.h"

#include <cstddef>
#include <cstdint>

// The elements the reader scans ahead of those it hands out, at most.
constexpr size_t input_batch_size = 64;

struct InputReader {
    InputText* text;
    char* buffer;
    size_t capacity;
    const char* pos;           // next byte to read, but see batch_next
    const char* end;           // end of the bytes read into buffer
    const char* last_space;    // last white-space byte in [buffer, end), or nullptr
    uint64_t buffer_offset;    // file offset of buffer[0]
    const char* lines_counted; // the line breaks before this byte are counted
    uint64_t line;             // line of lines_counted, 1-based
    uint64_t line_start;       // file offset of that line's first byte
    uint64_t elements_read;    // but see batch_next
    // Elements scanned ahead from pos, all before last_space, each ending
    // at its batch_ends: batch_values[0, batch_next) were handed out since
    // pos and elements_read were last brought up to date, so that handing
    // one out moves nothing else; [batch_next, batch_count) are still to
    // come.  Empty whenever anything else reads.
    double batch_values[input_batch_size];
    const char* batch_ends[input_batch_size];
    size_t batch_next;
    size_t batch_count;
    uint64_t n, o;            // as read_dimensions read them: the elements' places follow
    const ScanRoutines* scan; // the version of the scanning routines this reader runs
};

// The bytes a buffer holds beyond the longest number the reader takes
// through it: room to see where a number of that length ends, whatever
// follows it (the scanners look a few bytes past a number's end, "inf"
// and then "inity" the most), so that the longest number does not depend
// on what comes after it.
constexpr size_t input_lookahead = 64;

// Returns the capacity of a buffer through which the reader takes numbers
// of up to longest bytes; a longer one is no number, whatever follows it.
constexpr size_t input_buffer_for(size_t longest) noexcept {
    return longest + input_lookahead;
}

// The smallest buffer the reader works with: room for numbers well longer
// than the lookahead.  The program reads through far more; tests and
// fuzzing use this much, so that refills and tokens longer than the buffer
// come cheaply.
constexpr size_t input_buffer_min = 256;

// Sets the reader up to read text through buffer (capacity bytes, at least
// input_buffer_min), scanning with scan.  Reads nothing yet.
void input_reader_init(InputReader* reader, InputText* text, char* buffer, size_t capacity,
                       const ScanRoutines* scan);

// Returns true with the three dimensions stored, each in [0, 2147483647],
// or false with *fault telling the first fault in the file.
bool read_dimensions(InputReader* reader, int32_t* m, int32_t* n, int32_t* o, InputFault* fault);

// Returns true with the next element stored in *value, or false with
// *fault telling why there is none and which element it is.
bool read_element(InputReader* reader, double* value, InputFault* fault);

// Fills *fault with the first fault of a file found too short for count
// more elements, reading on without storing anything.
void find_short_file_fault(InputReader* reader, uint64_t count, InputFault* fault);

// Returns the number of bytes of the text read past so far.
uint64_t input_offset(const InputReader* reader);

// Returns the most characters that the rest of a file of file_size bytes
// can hold past what the reader has read: a byte each, or two in UTF-16;
// UINT64_MAX when the file is shorter than what was read from it, which
// then changed after its size was taken.
uint64_t input_characters_left(const InputReader* reader, uint64_t file_size);

#endif
