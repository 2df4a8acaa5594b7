// The input file's text as the reader gets it, piece by piece: the bytes
// as they are, UTF-16 of either order decoded, and Windows' text
// translated, whatever the pieces the reader asks for.
#include "tensor/input_text.h"
#include "tests/support/numtext_versions.h"

#include <gtest/gtest.h>
#include <unistd.h> // getpid, which MinGW-w64 declares here too

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Returns a file in the working directory holding bytes, opened for
// reading and to be removed when closed, or nullptr after adding a
// failure.  The name is this process's and this piece's own, as tests run
// at once.
static FILE* file_holding(const std::string& bytes, std::string* name) {
    static unsigned serial = 0;
    *name = "input_text_test." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
    FILE* file = fopen(name->c_str(), "w+b");
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        fseek(file, 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "cannot write " << *name << ": " << strerror(errno);
        if (file != nullptr)
            fclose(file);
        return nullptr;
    }
    return file;
}

// Returns the text read from a file of bytes in pieces of piece_size bytes,
// as Windows' text with windows_text, decoded with scan; "(short)" is added
// where a piece comes short before the end.
static std::string text_of(const std::string& bytes, size_t piece_size, bool windows_text,
                           const ScanRoutines* scan) {
    std::string name;
    FILE* file = file_holding(bytes, &name);
    if (file == nullptr)
        return "";
    unsigned char units[input_units_min];
    InputText text;
    input_text_init(&text, file, scan, windows_text, units, sizeof units);
    std::string got;
    char piece[64];
    while (!text.ended) {
        size_t length = read_input_text(&text, piece, piece_size);
        got.append(piece, length);
        if (length < piece_size && !text.ended) {
            got += "(short)";
            break;
        }
    }
    EXPECT_FALSE(text.read_failed);
    fclose(file);
    remove(name.c_str());
    return got;
}

// The pieces the reader asks for: from a byte, too few for a character of
// UTF-8, past the most a unit or a pair of units decode to, up to more than
// the buffer of units holds.
static const size_t piece_sizes[] = {1, 2, 3, 5, 6, 7, 13, 31, 64};

// Each case's text comes out the same whatever the pieces, with every
// version of the decoding.
TEST(InputText, ReadsTheTextInPiecesOfAnySize) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;         // as the bytes are
        std::string windows_text; // as Windows' text
    } cases[] = {
        {"bytes", "1 2\r\n3\r4", "1 2\r\n3\r4", "1 2\n3\r4"},
        {"bytes ending in a CR", "1\r", "1\r", "1\r"},
        {"CRs before a CR LF and a Ctrl-Z", "1\r\r\n2\r\x1a", "1\r\r\n2\r\x1a", "1\r\n2\r"},
        {"bytes with a Ctrl-Z", "1 2\x1a 3", "1 2\x1a 3", "1 2"},
        {"one byte", "7", "7", "7"},
        {"no bytes", "", "", ""},
        {"a UTF-8 byte order mark, left out",
         "\xef\xbb\xbf"
         "1",
         "1", "1"},
        {"a second UTF-8 byte order mark, text",
         "\xef\xbb\xbf\xef\xbb\xbf"
         "1",
         "\xef\xbb\xbf"
         "1",
         "\xef\xbb\xbf"
         "1"},
        {"the start of a UTF-8 byte order mark, text",
         "\xef\xbb"
         "1",
         "\xef\xbb"
         "1",
         "\xef\xbb"
         "1"},
        {"two bytes of a UTF-8 byte order mark, all there is", "\xef\xbb", "\xef\xbb", "\xef\xbb"},
        {"a second UTF-16 byte order mark, text",
         std::string("\xff\xfe\xff\xfe"
                     "1\0",
                     6),
         "\xef\xbb\xbf"
         "1",
         "\xef\xbb\xbf"
         "1"},
        {"a second UTF-16 byte order mark, big endian, text",
         std::string("\xfe\xff\xfe\xff\0"
                     "1",
                     6),
         "\xef\xbb\xbf"
         "1",
         "\xef\xbb\xbf"
         "1"},
        {"little endian with a mark",
         std::string("\xff\xfe"
                     "1\0 \0"
                     "2\0\r\0\n\0",
                     12),
         "1 2\r\n", "1 2\n"},
        {"big endian with a mark",
         std::string("\xfe\xff\0"
                     "1\0 \0"
                     "2",
                     8),
         "1 2", "1 2"},
        {"little endian without one",
         std::string("1\0\t\0"
                     "2\0",
                     6),
         "1\t2", "1\t2"},
        {"big endian without one",
         std::string("\0"
                     " \0"
                     "5",
                     4),
         " 5", " 5"},
        {"a mark alone", "\xff\xfe", "", ""},
        {"characters of two, three and four bytes",
         std::string("\xff\xfe\xe1\0 \0\x2d\x4e \0\x3d\xd8\x00\xde", 14),
         "\xc3\xa1 \xe4\xb8\xad \xf0\x9f\x98\x80", "\xc3\xa1 \xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"unpaired surrogates",
         std::string("\xff\xfe\x00\xd8"
                     "1\0\x00\xdc",
                     8),
         "\xef\xbf\xbd"
         "1\xef\xbf\xbd",
         "\xef\xbf\xbd"
         "1\xef\xbf\xbd"},
        {"an odd last byte",
         std::string("\xff\xfe"
                     "1\0"
                     "2",
                     5),
         "1", "1"},
        {"a last unit that starts a pair",
         std::string("\xff\xfe"
                     "1\0\x3d\xd8",
                     6),
         "1", "1"},
        {"a Ctrl-Z in UTF-16",
         std::string("\xff\xfe"
                     "1\0\x1a\0"
                     "2\0",
                     8),
         "1\x1a"
         "2",
         "1"},
        {"CR LF across pieces",
         std::string("\xff\xfe") + std::string(60, '\0') +
             std::string("\r\0\n\0"
                         "5\0",
                         6),
         std::string(30, '\0') + "\r\n5", std::string(30, '\0') + "\n5"},
    };
    // A text of zero units only is no UTF-16 by its first unit: the case
    // of the pieces across which a CR LF is split has its mark.
    for (const Case& c : cases) {
        for (const NumtextVersion* version : runnable_versions()) {
            for (size_t piece_size : piece_sizes) {
                EXPECT_EQ(text_of(c.bytes, piece_size, false, version->scan), c.text)
                    << c.name << ", " << version->name << ", pieces of " << piece_size;
                EXPECT_EQ(text_of(c.bytes, piece_size, true, version->scan), c.windows_text)
                    << c.name << " as Windows' text, " << version->name << ", pieces of "
                    << piece_size;
            }
        }
    }
}

// Only the file's first units tell UTF-16: a zero byte later on, or a file
// that starts with one unprintable byte and a zero byte, is read as bytes.
TEST(InputText, TellsUtf16ByTheFirstTwoBytesAlone) {
    struct Case {
        std::string bytes;
        bool utf16;
    } cases[] = {
        {std::string("1 \0 2", 5), false},
        {std::string("\x01\0", 2), false},
        {std::string("\0\x01", 2), false},
        {std::string("\0\0", 2), false},
        {std::string("\xff\xfe", 2), true},
        {std::string("\xfe\xff", 2), true},
        {std::string("\n\0", 2), true},
        {std::string("\0~", 2), true},
        {"\xff", false},
    };
    for (const Case& c : cases) {
        std::string name;
        FILE* file = file_holding(c.bytes, &name);
        if (file == nullptr)
            continue;
        unsigned char units[input_units_min];
        InputText text;
        input_text_init(&text, file, chosen_scan_routines(), false, units, sizeof units);
        char piece[16];
        read_input_text(&text, piece, sizeof piece);
        EXPECT_EQ(input_text_is_utf16(&text), c.utf16) << testing::PrintToString(c.bytes);
        fclose(file);
        remove(name.c_str());
    }
}
