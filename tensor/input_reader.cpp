#include "tensor/input_reader.h"

#include "tensor/input_text.h"
#include "tensor/numtext/numtext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Returns the file offset of p, a pointer into the buffer.
static inline uint64_t offset_of(const InputReader* reader, const char* p) {
    return reader->buffer_offset + static_cast<uint64_t>(p - reader->buffer);
}

// Returns the line of p, a byte at or after lines_counted, and sets
// *line_start to the file offset of its first byte.  Lines are counted
// only when asked, a whole buffer at a time, so that reading the elements
// need not look for line breaks.
static uint64_t line_of(const InputReader* reader, const char* p, uint64_t* line_start) {
    LineBreaks breaks = reader->scan->count_line_breaks(reader->lines_counted, p);
    *line_start = breaks.last != nullptr ? offset_of(reader, breaks.last) + 1 : reader->line_start;
    return reader->line + breaks.count;
}

// Returns true when more bytes were read; false at the end of the file, on
// a read error, or when the buffer is already full from pos on.  The bytes
// from pos on move to the front of the buffer first.
static bool refill(InputReader* reader) {
    if (reader->text->ended)
        return false;
    size_t kept = static_cast<size_t>(reader->end - reader->pos);
    if (reader->pos != reader->buffer) {
        reader->line = line_of(reader, reader->pos, &reader->line_start);
        reader->lines_counted = reader->buffer;
        reader->buffer_offset = offset_of(reader, reader->pos);
        if (reader->last_space != nullptr && reader->last_space >= reader->pos)
            reader->last_space -= reader->pos - reader->buffer;
        else
            reader->last_space = nullptr;
        memmove(reader->buffer, reader->pos, kept);
        reader->pos = reader->buffer;
        reader->end = reader->buffer + kept;
    }
    size_t room = reader->capacity - kept;
    if (room == 0)
        return false;
    // The new bytes go at end, written through buffer: the reader's
    // positions only ever read.
    char* fill = reader->buffer + kept;
    size_t got = read_input_text(reader->text, fill, room);
    const char* space = find_last_space(fill, fill + got);
    if (space != nullptr)
        reader->last_space = space;
    reader->end += got;
    return got > 0;
}

// Returns whether the text has ended at an error of the file.  Bytes read
// before the error may still wait in the text until then.
static inline bool read_failed(const InputReader* reader) {
    return reader->text->ended && reader->text->read_failed;
}

// Returns true with pos at the first byte of the next token, or false when
// the file ends (or cannot be read) first.
static bool skip_space(InputReader* reader) {
    for (;;) {
        while (reader->pos < reader->end && is_space(*reader->pos))
            reader->pos++;
        if (reader->pos < reader->end)
            return true;
        if (!refill(reader))
            return false;
    }
}

enum TokenState {
    token_whole,       // the token ends inside the buffer, or with the file
    token_long,        // the token fills the whole buffer
    token_read_failed, // the token was cut by a read error
};

// Returns how much of the token at pos the buffer holds, reading on until
// it holds all of it or is full.
static TokenState load_token(InputReader* reader) {
    while (!reader->text->ended &&
           (reader->last_space == nullptr || reader->last_space < reader->pos))
        if (!refill(reader))
            break;
    if (reader->last_space != nullptr && reader->last_space >= reader->pos)
        return token_whole;
    if (read_failed(reader))
        return token_read_failed;
    return reader->text->ended ? token_whole : token_long;
}

// Returns the most bytes a number read through the reader's buffer takes.
static inline size_t longest_number(const InputReader* reader) {
    return reader->capacity - input_lookahead;
}

// Returns the scan's status, where a number longer than the longest counts
// as no number, whatever follows it, and so does one whose end the buffer
// may not show: a "nan" followed by a "(" and letters, digits or
// underscores up to the end of a buffer full of one token, whose ")" may
// lie past it.  Any other number that short ends more than the lookahead
// before the buffer does, which shows its end.
static ScanStatus settle_scan(const InputReader* reader, TokenState token, ScanResult scanned) {
    if (scanned.status != scan_ok)
        return scanned.status;
    const char* end = scanned.ptr;
    if (static_cast<size_t>(end - reader->pos) > longest_number(reader))
        return scan_invalid;
    if (token == token_long && *end == '(' && (end[-1] | 0x20) == 'n') {
        const char* p = end + 1;
        while (p < reader->end && is_nan_payload(*p))
            p++;
        if (p == reader->end)
            return scan_invalid;
    }
    return scan_ok;
}

// Returns the first ',' or ';' in [p, stop) before the next white space,
// or 0 when there is none.
static char first_separator(const char* p, const char* stop) {
    for (; p < stop && !is_space(*p); p++)
        if (*p == ',' || *p == ';')
            return *p;
    return 0;
}

// Returns the hint for a fault of kind at the token at p, which ends at
// stop or the next white space and which white space comes right before
// when after_space.  An element always follows a number, so a comma that
// no white space comes before goes on from that number: a decimal comma
// when a digit follows it and no other comma comes before the first ';',
// which then parts the numbers; otherwise commas part them.
static SeparatorHint separator_hint(InputFaultKind kind, const char* p, const char* stop,
                                    bool after_space) {
    if (*p == ';')
        return separator_hint_semicolon;
    if (*p != ',')
        return separator_hint_none;
    char next = first_separator(p + 1, stop);
    bool decimal = kind == input_fault_element_not_number && !after_space && p + 1 < stop &&
                   p[1] >= '0' && p[1] <= '9' && next != ',';
    if (!decimal)
        return separator_hint_comma;
    return next == ';' ? separator_hint_decimal_comma_semicolon : separator_hint_decimal_comma;
}

// Returns false after filling *fault with kind and the place and text of
// the token at pos, which white space comes right before when after_space;
// the text is the token up to stop or the next white space, whichever
// comes first.
static bool fail_at_token(const InputReader* reader, InputFaultKind kind, const char* stop,
                          bool after_space, InputFault* fault) {
    fault->kind = kind;
    uint64_t line_start = 0;
    fault->line = line_of(reader, reader->pos, &line_start);
    fault->column = offset_of(reader, reader->pos) - line_start + 1;
    const char* p = reader->pos;
    size_t length = 0;
    while (p + length < stop && !is_space(p[length]) && length < fault_text_max) {
        fault->text[length] = p[length];
        length++;
    }
    fault->text_length = length;
    fault->text_cut = p + length < stop && !is_space(p[length]);
    fault->hint = separator_hint(kind, p, stop, after_space);
    return false;
}

// Returns false after filling *fault with kind, for faults that have no place.
static bool fail_plainly(InputFaultKind kind, InputFault* fault) {
    fault->kind = kind;
    fault->line = 0;
    fault->column = 0;
    fault->text_length = 0;
    fault->text_cut = false;
    fault->hint = separator_hint_none;
    return false;
}

void input_reader_init(InputReader* reader, InputText* text, char* buffer, size_t capacity,
                       const ScanRoutines* scan) {
    reader->text = text;
    reader->buffer = buffer;
    reader->capacity = capacity;
    reader->pos = buffer;
    reader->end = buffer;
    reader->last_space = nullptr;
    reader->buffer_offset = 0;
    reader->lines_counted = buffer;
    reader->line = 1;
    reader->line_start = 0;
    reader->elements_read = 0;
    reader->batch_next = 0;
    reader->batch_count = 0;
    reader->n = 0;
    reader->o = 0;
    reader->scan = scan;
}

// Returns true with pos at the next token, *token telling how much of it
// the buffer holds and *after_space whether white space came before it, or
// false with *fault: missing when the file ends first, a read error when it
// cannot be read.
static bool start_token(InputReader* reader, InputFaultKind missing, TokenState* token,
                        bool* after_space, InputFault* fault) {
    // A refill may drop the bytes before the token, so this is told by
    // where pos was.
    uint64_t from = offset_of(reader, reader->pos);
    if (!skip_space(reader))
        return fail_plainly(read_failed(reader) ? input_fault_read_error : missing, fault);
    *after_space = offset_of(reader, reader->pos) != from;
    *token = load_token(reader);
    if (*token == token_read_failed)
        return fail_plainly(input_fault_read_error, fault);
    return true;
}

// Returns true with the next dimension in *value, or false with *fault.
static bool read_dimension(InputReader* reader, int32_t* value, InputFault* fault) {
    TokenState token;
    bool after_space;
    if (!start_token(reader, input_fault_missing_dimensions, &token, &after_space, fault))
        return false;
    int64_t number;
    ScanResult scanned = scan_dimension(reader->pos, reader->end, &number);
    if (settle_scan(reader, token, scanned) != scan_ok)
        return fail_at_token(reader, input_fault_dimension_not_integer, reader->end, after_space,
                             fault);
    if (number < 0)
        return fail_at_token(reader, input_fault_dimension_negative, scanned.ptr, after_space,
                             fault);
    if (number > INT32_MAX)
        return fail_at_token(reader, input_fault_dimension_too_large, scanned.ptr, after_space,
                             fault);
    *value = static_cast<int32_t>(number);
    reader->pos = scanned.ptr;
    return true;
}

bool read_dimensions(InputReader* reader, int32_t* m, int32_t* n, int32_t* o, InputFault* fault) {
    fault->kind = input_fault_none;
    fault->element = ElementPlace{0, 0, 0};
    if (!read_dimension(reader, m, fault) || !read_dimension(reader, n, fault) ||
        !read_dimension(reader, o, fault))
        return false;
    reader->n = static_cast<uint64_t>(*n);
    reader->o = static_cast<uint64_t>(*o);
    return true;
}

// Returns true with the next element stored in *value, or false with
// *fault telling why there is none: read_element's slow path, reading on
// as far as the token needs.
__attribute__((noinline)) static bool read_element_across(InputReader* reader, double* value,
                                                          InputFault* fault) {
    TokenState token;
    bool after_space;
    if (!start_token(reader, input_fault_missing_element, &token, &after_space, fault))
        return false;
    ScanResult scanned = scan_element(reader->pos, reader->end, value);
    if (settle_scan(reader, token, scanned) != scan_ok)
        return fail_at_token(reader, input_fault_element_not_number, reader->end, after_space,
                             fault);
    reader->pos = scanned.ptr;
    return true;
}

// Returns where the elements handed out end: pos, or the end of the last
// one handed out of the batch since.
static inline const char* handed_out_end(const InputReader* reader) {
    if (reader->batch_next == 0)
        return reader->pos;
    return reader->batch_ends[reader->batch_next - 1];
}

// Returns how many of the count elements just scanned from pos come before
// the first that, with the white space before it, takes more than the
// longest number: from that one on read_element_across decides, which
// measures the number alone.  A batch that long at all is rare.
static size_t batch_before_long(const InputReader* reader, size_t count) {
    size_t longest = longest_number(reader);
    const char* start = reader->pos;
    if (count == 0 || static_cast<size_t>(reader->batch_ends[count - 1] - start) <= longest)
        return count;
    for (size_t e = 0; e < count; e++) {
        if (static_cast<size_t>(reader->batch_ends[e] - start) > longest)
            return e;
        start = reader->batch_ends[e];
    }
    return count;
}

// Returns the place of the element after those read, in the order the file
// holds them.  The file holds elements only where n and o are above zero.
static ElementPlace next_element_place(const InputReader* reader) {
    uint64_t rows = reader->elements_read / reader->o; // those before the element's
    return ElementPlace{rows / reader->n + 1, rows % reader->n + 1,
                        reader->elements_read % reader->o + 1};
}

// Returns true with the next element stored in *value, or false with
// *fault telling why there is none: read_element once the batch has been
// handed out.  Brings pos and elements_read up to date and scans the next
// batch; anything else, a fault included, goes to read_element_across.
__attribute__((noinline)) static bool read_element_after_batch(InputReader* reader, double* value,
                                                               InputFault* fault) {
    reader->pos = handed_out_end(reader);
    reader->elements_read += reader->batch_next;
    reader->batch_next = 0;
    reader->batch_count = 0;
    // The usual case: the tokens start before the last white space of the
    // buffer, so that the buffer holds all of each.
    if (reader->last_space != nullptr) {
        size_t count =
            reader->scan->scan_elements(reader->pos, reader->last_space, reader->end,
                                        reader->batch_values, reader->batch_ends, input_batch_size);
        count = batch_before_long(reader, count);
        if (count != 0) {
            reader->batch_count = count;
            reader->batch_next = 1;
            *value = reader->batch_values[0];
            return true;
        }
    }
    if (!read_element_across(reader, value, fault)) {
        fault->element = next_element_place(reader);
        return false;
    }
    reader->elements_read++;
    return true;
}

bool read_element(InputReader* reader, double* value, InputFault* fault) {
    size_t next = reader->batch_next;
    if (next < reader->batch_count) {
        *value = reader->batch_values[next];
        reader->batch_next = next + 1;
        return true;
    }
    return read_element_after_batch(reader, value, fault);
}

void find_short_file_fault(InputReader* reader, uint64_t count, InputFault* fault) {
    double value;
    for (uint64_t e = 0; e < count; e++)
        if (!read_element(reader, &value, fault))
            return;
    // The file held every element after all, so it changed after its size
    // was taken, or the size was wrong: either way it could not be read
    // as it was.
    fail_plainly(input_fault_read_error, fault);
}

uint64_t input_offset(const InputReader* reader) {
    return offset_of(reader, handed_out_end(reader));
}

uint64_t input_characters_left(const InputReader* reader, uint64_t file_size) {
    uint64_t read = input_offset(reader);
    uint64_t mark = reader->text->mark_bytes;
    if (file_size < mark)
        return UINT64_MAX;
    file_size -= mark;
    if (!input_text_is_utf16(reader->text))
        return file_size >= read ? file_size - read : UINT64_MAX;
    // Each unit read gave at most three bytes of the text.
    uint64_t units = file_size / 2;
    uint64_t units_read = (read + utf8_bytes_per_unit_max - 1) / utf8_bytes_per_unit_max;
    return units >= units_read ? units - units_read : UINT64_MAX;
}
