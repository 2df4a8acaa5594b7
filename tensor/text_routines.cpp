// The plain versions of the text routines, and the one place that chooses
// which version a run uses.
#include "tensor/text_routines.h"

#include "tensor/value_formatter.h"

// Returns the table of signs.
static constexpr SignTable make_sign_table() noexcept {
    SignTable table = {};
    table.bits[static_cast<unsigned char>('-')] = uint64_t{1} << 63;
    table.length[static_cast<unsigned char>('-')] = 1;
    table.length[static_cast<unsigned char>('+')] = 1;
    return table;
}

constexpr SignTable sign_table = make_sign_table();

// Returns whether c is white space: space, \t, \n, \v, \f or \r.
static inline bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Returns where the element after the white space at first ends, as
// TextRoutines::scan_next_element.
static ScanResult scan_next_element_scalar(const char* first, const char* limit, const char* last,
                                           double* value) {
    const char* p = first;
    while (p < limit && is_space(*p))
        ++p;
    if (p >= limit)
        return {first, scan_invalid};
    return scan_element(p, last, value);
}

size_t scan_elements_one_by_one(ScanResult (*scan_next)(const char* first, const char* limit,
                                                        const char* last, double* value),
                                const char* first, const char* limit, const char* last,
                                double* values, const char** ends, size_t capacity) {
    size_t count = 0;
    const char* p = first;
    while (count < capacity) {
        ScanResult scanned = scan_next(p, limit, last, &values[count]);
        if (scanned.status != scan_ok)
            break;
        p = scanned.ptr;
        ends[count++] = p;
    }
    return count;
}

// Returns how many elements scan_next_element_scalar reads one after
// another from first, as TextRoutines::scan_elements: the reference the
// other versions are held to.
static size_t scan_elements_scalar(const char* first, const char* limit, const char* last,
                                   double* values, const char** ends, size_t capacity) {
    return scan_elements_one_by_one(scan_next_element_scalar, first, limit, last, values, ends,
                                    capacity);
}

// Returns the last white-space byte in [first, last), or nullptr.
static const char* find_last_space_scalar(const char* first, const char* last) {
    while (last > first) {
        --last;
        if (is_space(*last))
            return last;
    }
    return nullptr;
}

// Returns the line breaks in [first, last).
static LineBreaks count_line_breaks_scalar(const char* first, const char* last) {
    LineBreaks breaks = {0, nullptr};
    for (const char* p = first; p != last; ++p) {
        if (*p == '\n') {
            ++breaks.count;
            breaks.last = p;
        }
    }
    return breaks;
}

LineBreaks count_line_breaks_in_blocks(const char* first, const char* last,
                                       const LineBreakBlocks* blocks) {
    LineBreaks breaks = {0, nullptr};
    const char* p = first;
    size_t whole = static_cast<size_t>((last - first) / blocks->width);
    while (whole != 0) {
        size_t count = whole < 255 ? whole : 255;
        breaks.count += blocks->count(p, count);
        p += static_cast<ptrdiff_t>(count) * blocks->width;
        whole -= count;
    }
    // The bytes short of a block, and the last break when they hold one.
    LineBreaks tail = count_line_breaks_scalar(p, last);
    breaks.count += tail.count;
    if (tail.last != nullptr || breaks.count == 0) {
        breaks.last = tail.last;
        return breaks;
    }
    // Otherwise the last break lies in the blocks, which end at p.
    for (;;) {
        p -= blocks->width;
        unsigned found = blocks->find(p);
        if (found != 0) {
            breaks.last = p + (31 - __builtin_clz(found));
            return breaks;
        }
    }
}

const TextRoutines scalar_text_routines = {
    "scalar",
    scan_element,
    scan_next_element_scalar,
    scan_elements_scalar,
    find_last_space_scalar,
    count_line_breaks_scalar,
    format_values,
};

// Returns whether the processor has AVX2 and the bit manipulation sets
// that come with it, which the AVX2 versions also use.
static bool processor_has_avx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
}

bool text_path_supported(TextPath path) {
    // Asked once: the answer cannot change while the program runs.
    static const bool avx2 = processor_has_avx2();
    switch (path) {
    case text_path_scalar:
    case text_path_sse2:
        return true;
    case text_path_avx2:
        return avx2;
    }
    return false;
}

const TextRoutines* text_routines(TextPath path) {
    if (!text_path_supported(path))
        return nullptr;
    switch (path) {
    case text_path_scalar:
        return &scalar_text_routines;
    case text_path_sse2:
        return &sse2_text_routines;
    case text_path_avx2:
        return &avx2_text_routines;
    }
    return nullptr;
}

const TextRoutines* chosen_text_routines() {
    static const TextRoutines* const chosen =
        text_routines(text_path_supported(text_path_avx2) ? text_path_avx2 : text_path_sse2);
    return chosen;
}
