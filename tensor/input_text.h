// The text of the input file as the reader reads it: the file's bytes as
// they are, or, where the file is in UTF-16 as Windows' tools write it
// (PowerShell's ">", Notepad's and Excel's "Unicode"), its characters in
// UTF-8; and on a platform of Windows' text, translated as the C library's
// text mode there would hand it over: CR LF as LF, and nothing from a
// Ctrl-Z byte (0x1A) on.
//
// A file is in UTF-16 when it starts with a byte order mark, FF FE (little
// endian) or FE FF (big endian), or with a printable ASCII or white-space
// byte and a zero byte (little endian) or a zero byte and such a byte (big
// endian), which no file of numbers does.  Each unit that forms no
// character, an unpaired surrogate, is U+FFFD; an odd last byte, or a last
// unit that is the first of a pair of surrogates, is no text.  A byte order
// mark at the start of the file, of UTF-8 (EF BB BF) or of UTF-16, is no
// text either; a U+FEFF anywhere else is text, in every encoding.
#ifndef TENZOR_TENSOR_INPUT_TEXT_H
#define TENZOR_TENSOR_INPUT_TEXT_H

#include "tensor/numtext/numtext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum TextEncoding {
    encoding_unknown, // nothing read yet
    encoding_bytes,
    encoding_utf16_little_endian,
    encoding_utf16_big_endian,
};

// The most bytes of UTF-8 that one unit, or a pair of them, decodes to.
constexpr size_t decoded_bytes_max = 2 * utf8_bytes_per_unit_max;

// The input file's text, read front to back.
struct InputText {
    FILE* file;
    const ScanRoutines* scan; // whose decode_utf16 decodes
    bool windows_text;        // translated as Windows' text
    // The caller's buffer for the bytes of a file in UTF-16, of which
    // units_kept bytes are kept from the last read: the start of a
    // character that the read cut.
    unsigned char* units;
    size_t units_capacity;
    size_t units_kept;
    TextEncoding encoding;
    size_t mark_bytes; // of the byte order mark the file starts with
    // Bytes of the text made and not yet handed out: the first ones of a
    // file in bytes, a character decoded for a buffer too small for it, the
    // byte read after a CR.
    char pending[decoded_bytes_max];
    size_t pending_length;
    bool file_ended;  // the file has no more bytes
    bool ended;       // no more text follows
    bool read_failed; // it ended at an error of the file
};

// The least capacity of an InputText's buffer of units.
constexpr size_t input_units_min = 64;

// Sets text up to read file, opened as bytes, through units (capacity
// bytes, at least input_units_min), decoding with scan; with windows_text
// as Windows' text.  Reads nothing yet.
void input_text_init(InputText* text, FILE* file, const ScanRoutines* scan, bool windows_text,
                     unsigned char* units, size_t capacity);

// Returns how many bytes of the text were stored at out, at most room:
// fewer only where the text ends, after which text->ended is set.
size_t read_input_text(InputText* text, char* out, size_t room);

bool input_text_is_utf16(const InputText* text);

#endif
