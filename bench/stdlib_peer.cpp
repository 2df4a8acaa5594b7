// stdlib_peer: what tenzor does, as a skilled user writes it with the
// standard library alone; the second yardstick of the benchmarks.  The file
// named by the argument is read a mebibyte at a time and its numbers with
// std::from_chars; each value is written with std::to_chars, six decimals,
// padded to 12 characters, into a mebibyte of output that goes out whole;
// the tensor lives in the same three levels of new[], allocated and
// released in the same order.  It reads the plain decimal numbers that
// generate_tensor writes, prints what tenzor prints for them and ends
// without waiting for a key.
//
//     stdlib_peer FILE
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

static const size_t chunk_size = 1024 * 1024;

// Bytes that must lie ahead of a number before it is read: more than any
// number generate_tensor writes, so none is cut at the end of a chunk.
static const size_t lookahead = 64;

struct Input {
    FILE* file;
    char* bytes;
    size_t pos, end;
    bool at_eof;
};

struct Output {
    char* bytes;
    size_t used;
    bool failed;
};

// Returns whether c parts numbers.
static bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Moves the unread bytes to the front and reads more after them, until at
// least lookahead bytes are unread or the file has ended.
static void refill(Input* in) {
    while (!in->at_eof && in->end - in->pos < lookahead) {
        memmove(in->bytes, in->bytes + in->pos, in->end - in->pos);
        in->end -= in->pos;
        in->pos = 0;
        size_t got = fread(in->bytes + in->end, 1, chunk_size - in->end, in->file);
        in->end += got;
        if (got == 0)
            in->at_eof = true;
    }
}

// Returns the first byte of the next number of the file, with at least
// lookahead bytes after it unless the file ends sooner.
static const char* next_number(Input* in) {
    for (;;) {
        while (in->pos < in->end && is_space(in->bytes[in->pos]))
            in->pos++;
        refill(in);
        if (in->pos == in->end || !is_space(in->bytes[in->pos]))
            return in->bytes + in->pos;
    }
}

// Returns true with the next number of the file, a whole one, in *value;
// false at the end of the file or before something else.
static bool read_int(Input* in, int* value) {
    const char* first = next_number(in);
    std::from_chars_result read = std::from_chars(first, in->bytes + in->end, *value);
    in->pos += static_cast<size_t>(read.ptr - first);
    return read.ec == std::errc();
}

// Returns true with the next number of the file in *value; false at the
// end of the file or before something that is not a number.
static bool read_double(Input* in, double* value) {
    const char* first = next_number(in);
    std::from_chars_result read = std::from_chars(first, in->bytes + in->end, *value);
    in->pos += static_cast<size_t>(read.ptr - first);
    return read.ec == std::errc();
}

// Writes out what has been gathered and starts afresh.
static void flush(Output* out) {
    if (!out->failed && out->used > 0 && fwrite(out->bytes, 1, out->used, stdout) != out->used)
        out->failed = true;
    out->used = 0;
}

static void append(Output* out, const char* text, size_t length) {
    if (chunk_size - out->used < length)
        flush(out);
    memcpy(out->bytes + out->used, text, length);
    out->used += length;
}

// Appends a whole number in decimal.
static void append_int(Output* out, int value) {
    char text[16];
    std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    append(out, text, static_cast<size_t>(written.ptr - text));
}

// Appends value with six decimals, right-aligned in 12 characters.
static void append_value(Output* out, double value) {
    char text[400];
    std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    size_t length = static_cast<size_t>(written.ptr - text);
    if (chunk_size - out->used < 12 + length)
        flush(out);
    if (length < 12) {
        memset(out->bytes + out->used, ' ', 12 - length);
        out->used += 12 - length;
    }
    memcpy(out->bytes + out->used, text, length);
    out->used += length;
}

// Appends a NUL-terminated text.
static void append_text(Output* out, const char* text) {
    append(out, text, strlen(text));
}

// Returns 0 after printing the tensor of the file, 1 when it cannot be read.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: stdlib_peer FILE\n");
        return 1;
    }
    static char input_bytes[chunk_size];
    static char output_bytes[chunk_size];
    Output out = {output_bytes, 0, false};
    append_text(&out,
                "\n  Program nacita z textoveho suboru tenzor T a vypise ho na obrazovku.\n\n");
    Input in = {fopen(argv[1], "rb"), input_bytes, 0, 0, false};
    if (in.file == nullptr) {
        append_text(&out, "  Subor TENZOR.TXT sa nepodarilo otvorit.\n");
        flush(&out);
        return 1;
    }

    int m = 0, n = 0, o = 0;
    if (!read_int(&in, &m) || !read_int(&in, &n) || !read_int(&in, &o) || m < 0 || n < 0 || o < 0) {
        append_text(&out, "  Subor TENZOR.TXT neobsahuje rozmery tenzora T.\n");
        flush(&out);
        fclose(in.file);
        return 1;
    }

    double*** T = new double**[static_cast<size_t>(m)];
    for (int i = 0; i < m; i++) {
        T[i] = new double*[static_cast<size_t>(n)];
        for (int j = 0; j < n; j++)
            T[i][j] = new double[static_cast<size_t>(o)];
    }
    bool loaded = true;
    for (int i = 0; loaded && i < m; i++)
        for (int j = 0; loaded && j < n; j++)
            for (int k = 0; loaded && k < o; k++)
                loaded = read_double(&in, &T[i][j][k]);
    fclose(in.file);

    if (loaded) {
        append_text(&out, "  Z textoveho suboru bol nacitany tenzor T radu m x n x o = ");
        append_int(&out, m);
        append_text(&out, "x");
        append_int(&out, n);
        append_text(&out, "x");
        append_int(&out, o);
        append_text(&out, ":\n");
        for (int i = 0; i < m; i++) {
            append_text(&out, "\n  m = ");
            append_int(&out, i + 1);
            append_text(&out, ":\n");
            for (int j = 0; j < n; j++) {
                const double* row = T[i][j];
                for (int k = 0; k < o; k++)
                    append_value(&out, row[k]);
                append_text(&out, "\n");
            }
        }
    } else {
        append_text(&out, "  Subor TENZOR.TXT sa nepodarilo precitat.\n");
    }
    flush(&out);

    for (int i = 0; i < m; i++) {
        for (int j = 0; j < n; j++)
            delete[] T[i][j];
        delete[] T[i];
    }
    delete[] T;
    return loaded && !out.failed && fflush(stdout) == 0 ? 0 : 1;
}
