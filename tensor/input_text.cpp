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
    text->mark_bytes = 0;
    text->pending_length = 0;
    text->file_ended = false;
    text->ended = false;
    text->read_failed = false;
}

// Returns whether byte may start a file of numbers: printable ASCII or
// white space.
static bool starts_text(unsigned char byte) {
    return (byte >= 0x20 && byte < 0x7f) || is_space(static_cast<char>(byte));
}

// Notes that the file has ended, or failed, when a read got fewer bytes
// than it asked for.
static void note_short_read(InputText* text, size_t got, size_t wanted) {
    if (got < wanted) {
        text->file_ended = true;
        text->read_failed = ferror(text->file) != 0;
    }
}

// Learns the file's encoding from its first bytes, which go on as the
// text's unless they are a byte order mark: two, or three where the first
// two may start the mark of UTF-8.
static void learn_encoding(InputText* text) {
    unsigned char first[3];
    size_t got = fread(first, 1, 2, text->file);
    note_short_read(text, got, 2);
    text->encoding = encoding_bytes;
    if (got == 2 && first[0] == 0xff && first[1] == 0xfe) {
        text->encoding = encoding_utf16_little_endian;
        text->mark_bytes = 2;
    } else if (got == 2 && first[0] == 0xfe && first[1] == 0xff) {
        text->encoding = encoding_utf16_big_endian;
        text->mark_bytes = 2;
    } else if (got == 2 && ((starts_text(first[0]) && first[1] == 0) ||
                            (first[0] == 0 && starts_text(first[1])))) {
        text->encoding = first[1] == 0 ? encoding_utf16_little_endian : encoding_utf16_big_endian;
        memcpy(text->units, first, 2);
        text->units_kept = 2;
    } else {
        if (got == 2 && first[0] == 0xef && first[1] == 0xbb) {
            size_t third = fread(first + 2, 1, 1, text->file);
            note_short_read(text, third, 1);
            got += third;
            if (got == 3 && first[2] == 0xbf) {
                text->mark_bytes = 3;
                got = 0;
            }
        }
        memcpy(text->pending, first, got);
        text->pending_length = got;
    }
}

// Returns how many of the bytes made and not yet handed out were stored
// at out, at most room.
static size_t take_pending(InputText* text, char* out, size_t room) {
    size_t taken = text->pending_length < room ? text->pending_length : room;
    memcpy(out, text->pending, taken);
    text->pending_length -= taken;
    memmove(text->pending, text->pending + taken, text->pending_length);
    return taken;
}

// Puts byte back before the bytes still to be handed out.
static void put_back(InputText* text, char byte) {
    memmove(text->pending + 1, text->pending, text->pending_length);
    text->pending[0] = byte;
    text->pending_length++;
}

// Returns how many bytes of UTF-8 decoded from the file's next units were
// stored at out, at most room (6 or more) and none once the file ends.
// What a read leaves of a character stays for the next one; at the end of
// the file it is no text.
static size_t decode_units(InputText* text, char* out, size_t room) {
    // Bytes whose units fit out, an even number.
    size_t fitting = room / utf8_bytes_per_unit_max * 2;
    size_t total = fitting < text->units_capacity ? fitting : text->units_capacity;
    size_t wanted = total - text->units_kept;
    size_t got = fread(text->units + text->units_kept, 1, wanted, text->file);
    note_short_read(text, got, wanted);
    const unsigned char* last = text->units + text->units_kept + got;
    const unsigned char* next = nullptr;
    size_t decoded = text->scan->decode_utf16(
        text->units, last, text->encoding == encoding_utf16_big_endian, out, &next);
    text->units_kept = text->file_ended ? 0 : static_cast<size_t>(last - next);
    memmove(text->units, next, text->units_kept);
    return decoded;
}

// Returns how many bytes of the text, before Windows' translation, were
// stored at out: room of them, fewer only where the file ends.  Where room
// is too small for a character decoded from UTF-16, the character is made
// in pending and handed out as far as room goes.
static size_t make_text(InputText* text, char* out, size_t room) {
    size_t made = take_pending(text, out, room);
    while (made < room && !text->file_ended) {
        size_t space = room - made;
        if (text->encoding == encoding_bytes) {
            size_t got = fread(out + made, 1, space, text->file);
            note_short_read(text, got, space);
            made += got;
        } else if (space >= decoded_bytes_max) {
            made += decode_units(text, out + made, space);
        } else {
            text->pending_length = decode_units(text, text->pending, decoded_bytes_max);
            made += take_pending(text, out + made, space);
        }
    }
    return made;
}

size_t read_input_text(InputText* text, char* out, size_t room) {
    if (text->encoding == encoding_unknown)
        learn_encoding(text);
    size_t have = 0;
    while (have < room && !text->ended) {
        size_t made = make_text(text, out + have, room - have);
        bool text_end = false;
        if (text->windows_text)
            made = translate_crlf_text(out + have, made, &text_end);
        have += made;
        text->ended = text_end || (text->file_ended && text->pending_length == 0);
        // A CR at the end is a line break where an LF follows it, which is
        // read now, and is put back otherwise.
        char next;
        if (text->windows_text && !text->ended && have > 0 && out[have - 1] == '\r' &&
            make_text(text, &next, 1) == 1) {
            if (next == '\n')
                out[have - 1] = '\n';
            else
                put_back(text, next);
            text->ended = text->file_ended && text->pending_length == 0;
        }
    }
    return have;
}

bool input_text_is_utf16(const InputText* text) {
    return text->encoding == encoding_utf16_little_endian ||
           text->encoding == encoding_utf16_big_endian;
}
