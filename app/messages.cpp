/*
 * Turns status codes and the InputFault record into the sentences the user reads on std::cout.
 * Each writer picks its sentence by the code it is given, and the messages about a faulty
 * dimension or element are pieced together from static helpers for the place, the quoted text and
 * the hint. Those helpers write no newline, so whoever calls them ends the line. Nothing is kept
 * between calls, and most texts stay buffered until end_run flushes standard output.
 */
#include "app/messages.h"

#include <iostream>

void write_introduction() {
    std::cout << "\n  Program nacita z textoveho suboru tenzor T a vypise ho"
              << " na obrazovku.\n\n";
    std::cout.flush();
}

// Writes 2, 3, 4 as 2x3x4 with no space or newline around it, as callers put it in mid-sentence.
static void write_order(int32_t m, int32_t n, int32_t o) {
    std::cout << m << "x" << n << "x" << o;
}

void write_header(int32_t m, int32_t n, int32_t o) {
    std::cout << "  Z textoveho suboru bol nacitany tenzor T radu m x n x o = ";
    write_order(m, n, o);
    std::cout << ":\n";
}

void write_path_fault(ExecutablePathStatus status) {
    switch (status) {
    // Success has no message; with no default, a status not listed here writes nothing either.
    case executable_path_ok:
        break;
    case executable_path_no_module:
        std::cout << "Module handle is NULL.\n" << std::endl;
        break;
    case executable_path_unavailable:
        std::cout << "Nepodarila sa zistit cesta k exe-suboru.\n";
        break;
    case executable_path_too_long:
        std::cout << "  Cesta k suboru TENZOR.TXT je prilis dlha.\n";
        break;
    }
}

// Writes that the input file was opened but cannot be read.
static void write_read_fault() {
    std::cout << "  Subor TENZOR.TXT sa nepodarilo precitat.\n";
}

void write_open_fault(InputOpenStatus status) {
    // The last branch takes every other status, input_open_ok included, so the caller must have
    // ruled out success first, as main does.
    if (status == input_open_unreadable)
        write_read_fault();
    else if (status == input_open_no_memory)
        std::cout << "  Na otvorenie suboru TENZOR.TXT nie je dost pamate.\n";
    else
        std::cout << "  Subor TENZOR.TXT sa nepodarilo otvorit.\n";
}

// Works byte by byte, so a UTF-8 character gives one escape per byte: C4 8D becomes \xC4\x8D,
// eight characters. No NUL is added; the returned count is the only mark of the end.
size_t escape_fault_text(const char* text, size_t length, bool cut, char* out, size_t capacity) {
    static const char hex_digits[] = "0123456789ABCDEF";
    size_t used = 0;
    for (size_t b = 0; b < length; b++) {
        // Where char is signed, a byte such as 0xC4 would be negative and its shift would index
        // before hex_digits.
        unsigned char byte = static_cast<unsigned char>(text[b]);
        if (byte >= 0x20 && byte < 0x7f) {
            if (used + 1 > capacity)
                return used;
            out[used++] = static_cast<char>(byte);
        } else {
            // An escape goes in whole or not at all, and stopping here leaves out the dots too.
            if (used + 4 > capacity)
                return used;
            out[used++] = '\\';
            out[used++] = 'x';
            // High half first: a tab, 0x09, gives \x09.
            out[used++] = hex_digits[byte >> 4];
            out[used++] = hex_digits[byte & 0xf];
        }
    }
    if (cut && used + 3 <= capacity) {
        out[used++] = '.';
        out[used++] = '.';
        out[used++] = '.';
    }
    return used;
}

static void write_place(const InputFault* fault) {
    std::cout << "  Subor TENZOR.TXT, riadok " << fault->line << ", stlpec " << fault->column
              << ": ";
}

// Writes a space and the failing text, escaped and quoted.
static void write_quoted_text(const InputFault* fault) {
    // Room for every byte escaped, four characters each, and the three dots; it suffices while
    // text_length is at most fault_text_max.
    char shown[4 * fault_text_max + 4];
    size_t length =
        escape_fault_text(fault->text, fault->text_length, fault->text_cut, shown, sizeof shown);
    std::cout << " \"";
    std::cout.write(shown, static_cast<std::streamsize>(length));
    std::cout << "\"";
}

// Writes the hint for fault, each text after a space; nothing when it has none.
static void write_separator_hint(const InputFault* fault) {
    // Each text brings its own leading space, so two can follow one another, as in the last case.
    static const char semicolon[] = " Cisla sa oddeluju medzerou, nie bodkociarkou.";
    static const char comma[] = " Cisla sa oddeluju medzerou, nie ciarkou.";
    static const char decimal_comma[] = " Desatinna cast sa oddeluje bodkou, nie ciarkou.";
    switch (fault->hint) {
    case separator_hint_none:
        break;
    case separator_hint_semicolon:
        std::cout << semicolon;
        break;
    case separator_hint_comma:
        std::cout << comma;
        break;
    case separator_hint_decimal_comma:
        std::cout << decimal_comma;
        break;
    case separator_hint_decimal_comma_semicolon:
        std::cout << decimal_comma << semicolon;
        break;
    }
}

// Writes the message for a faulty dimension, ending in verdict.
static void write_dimension_fault(const InputFault* fault, const char* verdict) {
    // The verdict comes without its full stop, which is added here so that a hint can follow as a
    // new sentence.
    write_place(fault);
    std::cout << "rozmer tenzora T";
    write_quoted_text(fault);
    std::cout << " " << verdict << ".";
    write_separator_hint(fault);
    std::cout << "\n";
}

static void write_element_name(const InputFault* fault) {
    std::cout << "T(" << fault->element.i << "," << fault->element.j << "," << fault->element.k
              << ")";
}

// The order is used only for a missing element, so its values do not matter when a dimension is at
// fault.
void write_input_fault(const InputFault* fault, int32_t m, int32_t n, int32_t o) {
    switch (fault->kind) {
    case input_fault_none:
        break;
    case input_fault_missing_dimensions:
        std::cout << "  Subor TENZOR.TXT neobsahuje vsetky tri rozmery tenzora T.\n";
        break;
    case input_fault_dimension_not_integer:
        write_dimension_fault(fault, "nie je cele cislo");
        break;
    case input_fault_dimension_negative:
        write_dimension_fault(fault, "je zaporny");
        break;
    case input_fault_dimension_too_large:
        write_dimension_fault(fault, "je prilis velky");
        break;
    case input_fault_element_not_number:
        write_place(fault);
        std::cout << "prvok ";
        write_element_name(fault);
        write_quoted_text(fault);
        std::cout << " nie je cislo.";
        write_separator_hint(fault);
        std::cout << "\n";
        break;
    case input_fault_missing_element:
        std::cout << "  Subor TENZOR.TXT sa konci pred prvkom ";
        write_element_name(fault);
        std::cout << " tenzora T radu ";
        write_order(m, n, o);
        std::cout << ".\n";
        break;
    case input_fault_read_error:
        // Shares its sentence with a file that write_open_fault reports as unreadable.
        write_read_fault();
        break;
    }
}

void write_memory_fault(int32_t m, int32_t n, int32_t o) {
    std::cout << "  Na tenzor T radu ";
    write_order(m, n, o);
    std::cout << " nie je dost pamate.\n";
}
