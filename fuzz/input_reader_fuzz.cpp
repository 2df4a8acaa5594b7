// The differential fuzz target of the input reader: each input is a whole
// input file, read by read_dimensions and read_element through the
// smallest buffer the reader takes, so that inputs of up to twice its size
// need refills and can hold tokens longer than the buffer, and by a small
// model of the README's rules that holds the whole input at once.  After
// each read both must agree: whether it succeeded, the dimensions or the
// element read and the bytes read past, or else the kind of fault, its
// line, column, element's place, shown text and hint.  The file is built
// twice: input_reader_fuzz reads each input as it is, windows_text_fuzz
// (with TENZOR_FUZZ_WINDOWS_TEXT) as Windows' text, which the model first
// translates whole as the C library's text mode there hands it over.
// Each input is read three times: as the file's bytes, which the model
// decodes first where they are UTF-16 by the README's rules, and as the
// units of UTF-16 after a byte order mark of each order, which the model
// decodes into the same text as UTF-8.  The numbers themselves are read
// with scan_dimension and scan_element, which have targets of their own.
#include "fuzz/fuzz_support.h"
#include "tensor/input_reader.h"
#include "tensor/numtext/numtext.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The reader's buffer, allocated to exactly input_buffer_min bytes.
static char* buffer = nullptr;

// The input as the file the reader reads, the cookie of one FILE of
// fopencookie for the whole run, set back to the start of each input, so
// that no run pays for opening.
struct InputCookie {
    const uint8_t* data;
    size_t size;
    size_t pos;
};
static InputCookie input = {nullptr, 0, 0};
static FILE* input_file = nullptr;

// Returns how many bytes of the input were copied to out, at most size,
// 0 at its end.
static ssize_t read_input(void* cookie, char* out, size_t size) {
    InputCookie* in = static_cast<InputCookie*>(cookie);
    size_t left = in->size - in->pos;
    size_t count = size < left ? size : left;
    if (count != 0)
        memcpy(out, in->data + in->pos, count);
    in->pos += count;
    return static_cast<ssize_t>(count);
}

// Returns 0 after moving to *offset from the start, the only way the
// target moves; -1 for any other way.
static int seek_input(void* cookie, off64_t* offset, int whence) {
    InputCookie* in = static_cast<InputCookie*>(cookie);
    if (whence != SEEK_SET || *offset < 0 || static_cast<uint64_t>(*offset) > in->size)
        return -1;
    in->pos = static_cast<size_t>(*offset);
    return 0;
}

// The whole input and how far the model has read it.
struct Model {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint64_t line;
    size_t line_start;  // offset of the first byte of the line of pos
    int32_t n, o;       // the dimensions that the elements' places follow
    ElementPlace place; // of the next element
};

// Returns whether c parts numbers: space, \t, \n, \v, \f or \r.
static bool parts_numbers(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns false after filling *fault with kind and no place or text.
static bool plain_fault(InputFaultKind kind, InputFault* fault) {
    fault->kind = kind;
    fault->line = 0;
    fault->column = 0;
    fault->text_length = 0;
    fault->text_cut = false;
    fault->hint = separator_hint_none;
    return false;
}

// Returns the hint of the README's table for a fault of kind whose text is
// the seen bytes at the model's place: how the text starts, and for an
// element's comma that touches the number before it and a digit after it,
// whether another comma comes before the first ';' and whether there is one.
static SeparatorHint model_hint(const Model* model, InputFaultKind kind, size_t seen) {
    const uint8_t* text = model->data + model->pos;
    if (text[0] == ';')
        return separator_hint_semicolon;
    if (text[0] != ',')
        return separator_hint_none;
    const void* semicolon = memchr(text, ';', seen);
    size_t before_semicolon =
        semicolon != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(semicolon) - text)
                             : seen;
    bool touches = model->pos > 0 && !parts_numbers(model->data[model->pos - 1]);
    bool decimal = kind == input_fault_element_not_number && touches && seen >= 2 &&
                   text[1] >= '0' && text[1] <= '9' &&
                   memchr(text + 1, ',', before_semicolon - 1) == nullptr;
    if (!decimal)
        return separator_hint_comma;
    return semicolon != nullptr ? separator_hint_decimal_comma_semicolon
                                : separator_hint_decimal_comma;
}

// Returns false after filling *fault with kind at the model's place, with
// the first of the length bytes there as its text.  The hint reads the
// text as far as the buffer, which holds no more of a token than its size,
// shows it.
static bool token_fault(const Model* model, InputFaultKind kind, size_t length, InputFault* fault) {
    fault->kind = kind;
    fault->line = model->line;
    fault->column = model->pos - model->line_start + 1;
    fault->text_length = length < fault_text_max ? length : fault_text_max;
    memcpy(fault->text, model->data + model->pos, fault->text_length);
    fault->text_cut = length > fault_text_max;
    fault->hint = model_hint(model, kind, length < input_buffer_min ? length : input_buffer_min);
    return false;
}

// Returns whether a token follows, with pos moved to it past the white
// space and the lines before it.
static bool model_next_token(Model* model) {
    for (; model->pos < model->size && parts_numbers(model->data[model->pos]); ++model->pos)
        if (model->data[model->pos] == '\n') {
            ++model->line;
            model->line_start = model->pos + 1;
        }
    return model->pos < model->size;
}

// Returns the length of the token at pos, up to the next white space.
static size_t token_length(const Model* model) {
    size_t end = model->pos;
    while (end < model->size && !parts_numbers(model->data[end]))
        ++end;
    return end - model->pos;
}

// Returns whether c may stand in the parentheses after "nan".
static bool is_nan_payload(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Returns whether the reader takes the number of length bytes at pos: it
// is no longer than the longest number of the buffer, whatever follows it,
// and, when open_nan, is not a "nan" whose "(" and letters, digits or
// underscores run to the end of a buffer full of its token, where the ")"
// may lie past the buffer.
static bool number_trusted(const Model* model, size_t length, bool open_nan) {
    if (length > input_buffer_min - input_lookahead)
        return false;
    if (!open_nan || token_length(model) < input_buffer_min)
        return true;
    for (size_t p = model->pos + length + 1; p < model->pos + input_buffer_min; ++p)
        if (!is_nan_payload(model->data[p]))
            return true;
    return false;
}

// Returns true with the next dimension in *value, or false with *fault.
static bool model_dimension(Model* model, int32_t* value, InputFault* fault) {
    if (!model_next_token(model))
        return plain_fault(input_fault_missing_dimensions, fault);
    const char* first = reinterpret_cast<const char*>(model->data + model->pos);
    int64_t number = 0;
    ScanResult scanned =
        scan_dimension(first, reinterpret_cast<const char*>(model->data + model->size), &number);
    size_t length = static_cast<size_t>(scanned.ptr - first);
    if (scanned.status != scan_ok || !number_trusted(model, length, false))
        return token_fault(model, input_fault_dimension_not_integer, token_length(model), fault);
    // The shown text of a number out of range is the number alone.
    if (number < 0)
        return token_fault(model, input_fault_dimension_negative, length, fault);
    if (number > INT32_MAX)
        return token_fault(model, input_fault_dimension_too_large, length, fault);
    *value = static_cast<int32_t>(number);
    model->pos += length;
    return true;
}

// Returns true with the next element in *value, or false with *fault.
static bool model_element(Model* model, double* value, InputFault* fault) {
    fault->element = model->place;
    if (!model_next_token(model))
        return plain_fault(input_fault_missing_element, fault);
    const char* first = reinterpret_cast<const char*>(model->data + model->pos);
    ScanResult scanned =
        scan_element(first, reinterpret_cast<const char*>(model->data + model->size), value);
    size_t length = static_cast<size_t>(scanned.ptr - first);
    size_t end = model->pos + length;
    bool open_nan = scanned.status == scan_ok && std::isnan(*value) &&
                    model->data[end - 1] != ')' && end < model->size && model->data[end] == '(';
    if (scanned.status != scan_ok || !number_trusted(model, length, open_nan))
        return token_fault(model, input_fault_element_not_number, token_length(model), fault);
    model->pos = end;
    // The next place: k the fastest, then j, then i.
    ElementPlace* place = &model->place;
    if (++place->k > static_cast<uint64_t>(model->o)) {
        place->k = 1;
        if (++place->j > static_cast<uint64_t>(model->n)) {
            place->j = 1;
            ++place->i;
        }
    }
    return true;
}

// Writes the text of fault to out (capacity bytes, NUL included), its bytes
// escaped.
static void describe_fault(const InputFault* fault, char* out, size_t capacity) {
    char shown[4 * fault_text_max + 4];
    size_t used = 0;
    for (size_t i = 0; i < fault->text_length && i < fault_text_max; ++i) {
        unsigned byte = static_cast<unsigned char>(fault->text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            shown[used++] = static_cast<char>(byte);
        else
            used +=
                static_cast<size_t>(snprintf(shown + used, sizeof shown - used, "\\x%02X", byte));
    }
    shown[used] = '\0';
    snprintf(
        out, capacity,
        "fault %d at line %llu, column %llu, element T(%llu,%llu,%llu), text \"%s\"%s, hint %d",
        static_cast<int>(fault->kind), static_cast<unsigned long long>(fault->line),
        static_cast<unsigned long long>(fault->column),
        static_cast<unsigned long long>(fault->element.i),
        static_cast<unsigned long long>(fault->element.j),
        static_cast<unsigned long long>(fault->element.k), shown, fault->text_cut ? " cut" : "",
        static_cast<int>(fault->hint));
}

// Returns whether a and b tell the same fault.
static bool same_fault(const InputFault* a, const InputFault* b) {
    return a->kind == b->kind && a->line == b->line && a->column == b->column &&
           a->element.i == b->element.i && a->element.j == b->element.j &&
           a->element.k == b->element.k && a->text_length == b->text_length &&
           a->text_length <= fault_text_max && memcmp(a->text, b->text, a->text_length) == 0 &&
           a->text_cut == b->text_cut && a->hint == b->hint;
}

// Checks that the reader and the model agree on the outcome of a read of
// what; aborts when they do not.
static void check_outcome(const char* what, bool read, const InputFault* got, bool modelled,
                          const InputFault* expected, const uint8_t* data, size_t size) {
    if (read == modelled && (read || same_fault(got, expected)))
        return;
    char got_text[256] = "read";
    char expected_text[256] = "read";
    if (!read)
        describe_fault(got, got_text, sizeof got_text);
    if (!modelled)
        describe_fault(expected, expected_text, sizeof expected_text);
    fuzz_fail(data, size, "%s: the reader: %s; the model: %s", what, got_text, expected_text);
}

// Checks that the reader has read past as many bytes as the model; aborts
// when it has not.
static void check_offset(const char* what, const InputReader* reader, const Model* model,
                         const uint8_t* data, size_t size) {
    uint64_t offset = input_offset(reader);
    if (offset != model->pos)
        fuzz_fail(data, size, "%s: the reader is at byte %llu, the model at %zu", what,
                  static_cast<unsigned long long>(offset), model->pos);
}

// Returns m * n * o, or UINT64_MAX when that is more.
static uint64_t element_total(int32_t m, int32_t n, int32_t o) {
    uint64_t rows = static_cast<uint64_t>(m) * static_cast<uint64_t>(n);
    uint64_t length = static_cast<uint64_t>(o);
    if (length != 0 && rows > UINT64_MAX / length)
        return UINT64_MAX;
    return rows * length;
}

// Returns 0 once the reader's buffer and the input's FILE are made.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static_cast<void>(argc);
    static_cast<void>(argv);
    buffer = new (std::nothrow) char[input_buffer_min];
    cookie_io_functions_t functions = {read_input, nullptr, seek_input, nullptr};
    input_file = fopencookie(&input, "r", functions);
    if (buffer == nullptr || input_file == nullptr)
        abort();
    return 0;
}

// Returns the unit of UTF-16 at p, in the order big_endian says.
static unsigned unit_of(const uint8_t* p, bool big_endian) {
    return big_endian ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

// Returns the length of the UTF-8 stored at out (3 bytes a unit) of the
// units of UTF-16 in the size bytes at data: each unpaired surrogate
// U+FFFD, and no text of an odd last byte or of a last unit that starts a
// pair.
static size_t utf16_text(const uint8_t* data, size_t size, bool big_endian, uint8_t* out) {
    size_t used = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        unsigned c = unit_of(data + i, big_endian);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 >= size)
            break;
        if (c >= 0xD800 && c < 0xDC00) {
            unsigned low = unit_of(data + i + 2, big_endian);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + (c - 0xD800) * 0x400 + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[used++] = static_cast<uint8_t>(c);
        } else if (c < 0x800) {
            out[used++] = static_cast<uint8_t>(0xC0 + c / 64);
            out[used++] = static_cast<uint8_t>(0x80 + c % 64);
        } else if (c < 0x10000) {
            out[used++] = static_cast<uint8_t>(0xE0 + c / 4096);
            out[used++] = static_cast<uint8_t>(0x80 + c / 64 % 64);
            out[used++] = static_cast<uint8_t>(0x80 + c % 64);
        } else {
            out[used++] = static_cast<uint8_t>(0xF0 + c / 262144);
            out[used++] = static_cast<uint8_t>(0x80 + c / 4096 % 64);
            out[used++] = static_cast<uint8_t>(0x80 + c / 64 % 64);
            out[used++] = static_cast<uint8_t>(0x80 + c % 64);
        }
    }
    return used;
}

// Returns whether byte may start a file of numbers, which one in UTF-16
// without a byte order mark is told by: printable ASCII or white space.
static bool starts_text(uint8_t byte) {
    return (byte >= 0x20 && byte < 0x7F) || byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Returns the length of the text the size bytes at data hold as the README
// says a file is read, stored at out (3 bytes a byte of data): the bytes
// as they are, or the UTF-16 they start with decoded, the byte order mark
// they start with left out, of UTF-8 or of UTF-16.
static size_t file_text(const uint8_t* data, size_t size, uint8_t* out) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return utf16_text(data + 2, size - 2, false, out);
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        return utf16_text(data + 2, size - 2, true, out);
    if (size >= 2 && starts_text(data[0]) && data[1] == 0)
        return utf16_text(data, size, false, out);
    if (size >= 2 && data[0] == 0 && starts_text(data[1]))
        return utf16_text(data, size, true, out);
    size_t mark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    memcpy(out, data + mark, size - mark);
    return size - mark;
}

// Returns the length of the text that the size bytes at data hold as
// Windows' text, stored at out (size bytes): every CR that an LF follows
// left out, and nothing from the first Ctrl-Z on.
static size_t windows_text(const uint8_t* data, size_t size, uint8_t* out) {
    size_t used = 0;
    for (size_t i = 0; i < size && data[i] != 0x1A; ++i)
        if (data[i] != '\r' || i + 1 == size || data[i + 1] != '\n')
            out[used++] = data[i];
    return used;
}

// Checks that the reader reads data, as Windows' text with crlf_text and
// with the scanning routines of version, as the model reads text (its
// text_size bytes), up to the first fault or the last element the
// dimensions declare; aborts on any difference.
static void check_reading(const uint8_t* data, size_t size, bool crlf_text,
                          const NumtextVersion* version, const uint8_t* text, size_t text_size) {
    input = {data, size, 0};
    // Seeking drops what the FILE had buffered of the last input, and its
    // end.
    if (fseek(input_file, 0, SEEK_SET) != 0)
        abort();
    clearerr(input_file);
    InputReader reader;
    // The least buffer of units, so that a file in UTF-16 of a few hundred
    // bytes is read in many pieces.
    static unsigned char units[input_units_min];
    InputText input_text;
    input_text_init(&input_text, input_file, version->scan, crlf_text, units, sizeof units);
    input_reader_init(&reader, &input_text, buffer, input_buffer_min, version->scan);
    Model model = {text, text_size, 0, 1, 0, 0, 0, {1, 1, 1}};
    const char* dimensions_read = crlf_text ? "as Windows' text, the dimensions" : "the dimensions";
    const char* element_read = crlf_text ? "as Windows' text, an element" : "an element";

    InputFault got = {};
    InputFault expected = {};
    int32_t m = -1, n = -1, o = -1;
    int32_t dimensions[3] = {-1, -1, -1};
    bool read = read_dimensions(&reader, &m, &n, &o, &got);
    expected.element = ElementPlace{0, 0, 0};
    bool modelled = model_dimension(&model, &dimensions[0], &expected) &&
                    model_dimension(&model, &dimensions[1], &expected) &&
                    model_dimension(&model, &dimensions[2], &expected);
    check_outcome(dimensions_read, read, &got, modelled, &expected, data, size);
    if (read) {
        if (m != dimensions[0] || n != dimensions[1] || o != dimensions[2])
            fuzz_fail(data, size, "%s: the reader %d %d %d; the model %d %d %d", dimensions_read, m,
                      n, o, dimensions[0], dimensions[1], dimensions[2]);
        check_offset(dimensions_read, &reader, &model, data, size);
        model.n = dimensions[1];
        model.o = dimensions[2];
    }

    // Each element read takes at least a byte, so this ends with the input.
    uint64_t total = read ? element_total(m, n, o) : 0;
    for (uint64_t e = 0; e < total && read; ++e) {
        double value = -12345.0;
        double modelled_value = -12345.0;
        read = read_element(&reader, &value, &got);
        modelled = model_element(&model, &modelled_value, &expected);
        check_outcome(element_read, read, &got, modelled, &expected, data, size);
        if (!read)
            break;
        if (bits_of(value) != bits_of(modelled_value))
            fuzz_fail(data, size, "%s, number %llu: the reader %a; the model %a", element_read,
                      static_cast<unsigned long long>(e), value, modelled_value);
        check_offset(element_read, &reader, &model, data, size);
    }
}

// Returns 0 when the reader reads data as the model does, both as it is
// and as Windows' text; aborts on any difference.
#ifdef TENZOR_FUZZ_WINDOWS_TEXT
static const bool read_as_windows_text = true;
#else
static const bool read_as_windows_text = false;
#endif

// Checks the reading of the file of size bytes at data, as the platform
// of the build's text reads it, with every version of the scanning
// routines this processor runs, so that one build fuzzes them all.
static void check_file(const uint8_t* data, size_t size) {
    uint8_t* text = new (std::nothrow) uint8_t[3 * size + 1];
    if (text == nullptr)
        abort();
    size_t text_size = file_text(data, size, text);
    if (read_as_windows_text)
        text_size = windows_text(text, text_size, text);
    for (int id = 0; id < version_count; id++) {
        const NumtextVersion* version = runnable_version(static_cast<VersionId>(id));
        if (version != nullptr)
            check_reading(data, size, read_as_windows_text, version, text, text_size);
    }
    delete[] text;
}

// Returns 0 when the reader reads data as the model does: as the file's
// bytes, and as the units of a file in UTF-16 of each order; aborts on
// any difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_count_run();
    check_file(data, size);
    uint8_t* units = new (std::nothrow) uint8_t[size + 2];
    if (units == nullptr)
        abort();
    memcpy(units + 2, data, size);
    static const uint8_t marks[2][2] = {{0xFF, 0xFE}, {0xFE, 0xFF}};
    for (const uint8_t* mark : marks) {
        memcpy(units, mark, 2);
        check_file(units, size + 2);
    }
    delete[] units;
    return 0;
}
