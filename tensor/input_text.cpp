#include "tensor/windows_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The byte that ends Windows' text where the file goes on: Ctrl-Z.
static const char text_end_byte = 0x1a;

// Returns the first CR or Ctrl-Z byte in [first, last), or last when there
// is none; eight bytes at a time, as most of a text has neither.
static char* find_cr_or_text_end(char* first, char* last) {
    const uint64_t ones = 0x0101010101010101u;
    const uint64_t highs = 0x8080808080808080u;
    char* p = first;
    for (; last - p >= 8; p += 8) {
        uint64_t word;
        memcpy(&word, p, sizeof word);
        uint64_t cr = word ^ (ones * '\r');
        uint64_t end = word ^ (ones * static_cast<unsigned char>(text_end_byte));
        // A byte of either is zero where the byte is a CR or a Ctrl-Z; the
        // lowest flagged byte is the first such one.
        uint64_t found = ((cr - ones) & ~cr & highs) | ((end - ones) & ~end & highs);
        if (found != 0)
            return p + __builtin_ctzll(found) / 8;
    }
    while (p < last && *p != '\r' && *p != text_end_byte)
        p++;
    return p;
}

// Returns the length of the text that the length bytes at bytes, read as
// Windows' text, translate to in place: each CR followed by LF dropped, and
// the text cut before the first Ctrl-Z, which sets *ended.  A CR in the
// last byte stays: the byte after it, not yet read, decides it.
static size_t translate_crlf_text(char* bytes, size_t length, bool* ended) {
    *ended = false;
    char* last = bytes + length;
    char* out = bytes;
    char* p = bytes;
    for (;;) {
        char* stop = find_cr_or_text_end(p, last);
        size_t run = static_cast<size_t>(stop - p);
        if (out != p)
            memmove(out, p, run);
        out += run;
        if (stop == last)
            break;
        if (*stop == text_end_byte) {
            *ended = true;
            break;
        }
        p = stop + 1;
        if (p == last || *p != '\n')
            *out++ = '\r';
    }
    return static_cast<size_t>(out - bytes);
}

// A CR read last is decided by the byte after it, which is put back unless
// it is the LF that makes the CR a line break.
size_t read_windows_text(FILE* file, char* out, size_t room) {
    size_t have = 0;
    while (have < room) {
        size_t wanted = room - have;
        size_t got = fread(out + have, 1, wanted, file);
        bool ended = false;
        have += translate_crlf_text(out + have, got, &ended);
        if (ended || got < wanted)
            break;
        if (out[have - 1] == '\r') {
            int next = getc(file);
            if (next == '\n')
                out[have - 1] = '\n';
            else if (next != EOF)
                ungetc(next, file);
        }
    }
    return have;
}
