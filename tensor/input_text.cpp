#include "tensor/input_text.h"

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

void input_text_init(InputText* text, FILE* file, const ScanRoutines* scan, bool windows_text,
                     unsigned char* units, size_t capacity) {
    text->file = file;
    text->scan = scan;
    text->windows_text = windows_text;
    text->units = units;
    text->units_capacity = capacity;
    text->units_kept = 0;
    text->encoding = encoding_unknown;
    text->cr_kept = false;
    text->ended = false;
    text->read_failed = false;
}

// Returns whether byte may start a file of numbers: printable ASCII or
// white space.
static bool starts_text(unsigned char byte) {
    return (byte >= 0x20 && byte < 0x7f) || is_space(static_cast<char>(byte));
}

// Learns the file's encoding from its first two bytes, which are kept
// for the text unless they are a byte order mark.
static void learn_encoding(InputText* text) {
    unsigned char* first = text->units;
    size_t got = fread(first, 1, 2, text->file);
    text->units_kept = got;
    text->encoding = encoding_bytes;
    if (got < 2)
        return;
    if ((first[0] == 0xff && first[1] == 0xfe) || (first[0] == 0xfe && first[1] == 0xff))
        text->units_kept = 0;
    if ((first[0] == 0xff && first[1] == 0xfe) || (starts_text(first[0]) && first[1] == 0))
        text->encoding = encoding_utf16_little_endian;
    else if ((first[0] == 0xfe && first[1] == 0xff) || (first[0] == 0 && starts_text(first[1])))
        text->encoding = encoding_utf16_big_endian;
}

// Notes that the file has ended, or failed, when a read got fewer bytes
// than it asked for.
static void note_short_read(InputText* text, size_t got, size_t wanted) {
    if (got < wanted) {
        text->ended = true;
        text->read_failed = ferror(text->file) != 0;
    }
}

// Returns how many of the file's bytes were stored at out, at most room:
// the ones kept from learning the encoding first.
static size_t read_bytes(InputText* text, char* out, size_t room) {
    size_t kept = text->units_kept < room ? text->units_kept : room;
    memcpy(out, text->units, kept);
    text->units_kept -= kept;
    memmove(text->units, text->units + kept, text->units_kept);
    size_t wanted = room - kept;
    size_t got = wanted > 0 ? fread(out + kept, 1, wanted, text->file) : 0;
    note_short_read(text, got, wanted);
    return kept + got;
}

// Returns how many bytes of UTF-8 were stored at out, at most room,
// decoded from the file's UTF-16 as long as room is left for the most a
// unit or a pair of them takes.  What a read leaves of a character stays
// for the next one; at the end of the file it is no text.
static size_t read_utf16(InputText* text, char* out, size_t room) {
    bool big_endian = text->encoding == encoding_utf16_big_endian;
    size_t produced = 0;
    while (!text->ended && room - produced >= 2 * utf8_bytes_per_unit_max) {
        // Bytes whose units fit what is left of out, an even number.
        size_t fitting = (room - produced) / utf8_bytes_per_unit_max * 2;
        size_t total = fitting < text->units_capacity ? fitting : text->units_capacity;
        size_t wanted = total - text->units_kept;
        size_t got = fread(text->units + text->units_kept, 1, wanted, text->file);
        note_short_read(text, got, wanted);
        const unsigned char* last = text->units + text->units_kept + got;
        const unsigned char* next = nullptr;
        produced += text->scan->decode_utf16(text->units, last, big_endian, out + produced, &next);
        text->units_kept = text->ended ? 0 : static_cast<size_t>(last - next);
        memmove(text->units, next, text->units_kept);
        if (got == 0)
            break;
    }
    return produced;
}

// Returns the length of the length bytes of text at bytes once translated
// as Windows' text; a CR they end in is held back for the byte after it,
// unless the text ends there.
static size_t translate_windows_text(InputText* text, char* bytes, size_t length) {
    bool text_end = false;
    length = translate_crlf_text(bytes, length, &text_end);
    if (text_end)
        text->ended = true;
    if (!text->ended && length > 0 && bytes[length - 1] == '\r') {
        text->cr_kept = true;
        length--;
    }
    return length;
}

size_t read_input_text(InputText* text, char* out, size_t room) {
    if (text->encoding == encoding_unknown)
        learn_encoding(text);
    size_t have = 0;
    while (!text->ended && have < room) {
        size_t from = have;
        if (text->cr_kept) {
            out[have++] = '\r';
            text->cr_kept = false;
        }
        size_t got = text->encoding == encoding_bytes ? read_bytes(text, out + have, room - have)
                                                      : read_utf16(text, out + have, room - have);
        have += got;
        if (text->windows_text)
            have = from + translate_windows_text(text, out + from, have - from);
        if (got == 0)
            break;
    }
    return have;
}

bool input_text_is_utf16(const InputText* text) {
    return text->encoding == encoding_utf16_little_endian ||
           text->encoding == encoding_utf16_big_endian;
}
