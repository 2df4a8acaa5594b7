#include "tensor/print_tensor.h"

#include "tensor/numtext/numtext.h"

#include <cstddef>
#include <cstring>

struct OutputBuffer {
    char bytes[print_buffer_size];
    size_t used;
    bool failed;
    bool (*write)(const char* bytes, size_t length); // BlockOutput's
};

// Hands the gathered bytes to the output and notes a failure, after which
// nothing more is written.  Kept out of the loops that fill the buffer,
// which the rare write would otherwise crowd.
__attribute__((noinline)) static void flush_output(OutputBuffer* out) {
    if (!out->failed && out->used > 0 && !out->write(out->bytes, out->used))
        out->failed = true;
    out->used = 0;
}

static inline void reserve_output(OutputBuffer* out, size_t size) {
    if (print_buffer_size - out->used < size)
        flush_output(out);
}

static inline void append_text(OutputBuffer* out, const char* text, size_t length) {
    reserve_output(out, length);
    memcpy(out->bytes + out->used, text, length);
    out->used += length;
}

static inline size_t line_end_length(bool crlf) {
    return crlf ? 2 : 1;
}

// Returns where the end of a line written at out ends.  The choice is
// made once a line, and not at all where the optimiser across files sees
// the caller's line end, as in the program.
static inline char* put_line_end(char* out, bool crlf) {
    if (crlf)
        *out++ = '\r';
    *out++ = '\n';
    return out;
}

static inline void append_line_end(OutputBuffer* out, bool crlf) {
    reserve_output(out, line_end_length(crlf));
    out->used = static_cast<size_t>(put_line_end(out->bytes + out->used, crlf) - out->bytes);
}

// Copies length bytes, 8 or more, from text to out in pieces of 8, the
// last one overlapping the one before: a row of few values is too short
// for the library's copy to pay for its call.
static inline void copy_row_text(char* out, const char* text, size_t length) {
    for (size_t b = 0; b + 8 < length; b += 8)
        memcpy(out + b, text + b, 8);
    memcpy(out + length - 8, text + length - 8, 8);
}

static void append_label(OutputBuffer* out, bool crlf, uint32_t block) {
    char digits[10];
    size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + block % 10);
        block /= 10;
    } while (block != 0);
    append_line_end(out, crlf);
    append_text(out, "  m = ", 6);
    append_text(out, digits + sizeof digits - count, count);
    append_text(out, ":", 1);
    append_line_end(out, crlf);
}

// The values of a row formatted in one call at most, so that the room
// reserved for them stays a small part of the buffer.
static const uint32_t values_per_call = 32;

static void append_row(OutputBuffer* out, bool crlf, const FormatRoutines* format,
                       const double* row, uint32_t o) {
    for (uint32_t k = 0; k < o; k += values_per_call) {
        uint32_t count = o - k < values_per_call ? o - k : values_per_call;
        reserve_output(out, count * value_text_max);
        out->used += format->format_values(row + k, count, out->bytes + out->used);
    }
    append_line_end(out, crlf);
}

// Appends count rows of o values each, count * o at most values_per_call,
// formatted in one call: a version that formats several values at once
// would otherwise get a column's values one at a time.  Where every text
// fills its field exactly, as the usual values do, the rows are cut from
// it; otherwise each row is formatted again on its own.
static void append_short_rows(OutputBuffer* out, bool crlf, const FormatRoutines* format,
                              const double* const* rows, uint32_t count, uint32_t o) {
    double values[values_per_call];
    for (uint32_t r = 0; r < count; r++)
        for (uint32_t k = 0; k < o; k++)
            values[r * o + k] = rows[r][k];
    char text[values_per_call * value_text_max];
    size_t row_length = o * value_field_width;
    if (format->format_values(values, count * o, text) != count * row_length) {
        for (uint32_t r = 0; r < count; r++)
            append_row(out, crlf, format, rows[r], o);
        return;
    }
    reserve_output(out, count * (row_length + line_end_length(crlf)));
    char* line = out->bytes + out->used;
    for (uint32_t r = 0; r < count; r++) {
        copy_row_text(line, text + r * row_length, row_length);
        line = put_line_end(line + row_length, crlf);
    }
    out->used = static_cast<size_t>(line - out->bytes);
}

void print_tensor(uint32_t m, uint32_t n, uint32_t o, Tensor T, BlockOutput output) {
    const FormatRoutines* format = chosen_format_routines();
    bool crlf = output.crlf_lines;
    // Too large for the stack of every platform (Windows gives 1 MiB).
    static OutputBuffer out;
    out.used = 0;
    out.failed = false;
    out.write = output.write;
    // Rows of more than half a call's values, and empty ones, go one a call.
    uint32_t rows_per_call = o == 0 || o > values_per_call / 2 ? 1 : values_per_call / o;
    for (uint32_t i = 0; i < m && !out.failed; i++) {
        append_label(&out, crlf, i + 1);
        for (uint32_t j = 0; j < n && !out.failed; j += rows_per_call) {
            uint32_t count = n - j < rows_per_call ? n - j : rows_per_call;
            if (rows_per_call == 1)
                append_row(&out, crlf, format, T[i][j], o);
            else
                append_short_rows(&out, crlf, format, T[i] + j, count, o);
        }
    }
    flush_output(&out);
}
