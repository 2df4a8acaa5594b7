// generate_tensor: writes a tensor file of a given order, its elements
// drawn from a seeded generator, for the benchmarks.
//
//     generate_tensor M N O SEED FILE
//
// The elements lie within 1e4 in magnitude and have 0 to 6 decimals,
// written as people write them: no trailing zeros, no plus sign, a whole
// number without a point ("-1234.5 17 0.000125").  A row of o elements
// takes one line, wrapped after values_per_line values, so with o = 1 every
// element has a line of its own; a blank line parts the blocks.
#include "tensor/numtext/uint128.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The text is gathered here and written in pieces of this size.
static const size_t output_buffer_size = 1024 * 1024;

// Room for the text of one element; the longest, "-9999.999999", takes 12.
static const size_t element_text_max = 24;

// Elements on one line before a row wraps.
static const uint64_t values_per_line = 10;

static const uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

struct OutputFile {
    FILE* file;
    char* bytes;
    size_t used;
    bool failed;
};

// Returns the next number of the splitmix64 sequence kept in *state.
static uint64_t next_random(uint64_t* state) {
    *state += 0x9E3779B97F4A7C15u;
    uint64_t z = *state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Returns a number in [0, bound) taken from *state.
static uint64_t random_below(uint64_t* state, uint64_t bound) {
    return static_cast<uint64_t>((static_cast<uint128>(next_random(state)) * bound) >> 64);
}

// Writes the gathered bytes to the file and notes a failure.
static void flush_output(OutputFile* out) {
    if (!out->failed && out->used > 0 && fwrite(out->bytes, 1, out->used, out->file) != out->used)
        out->failed = true;
    out->used = 0;
}

// Appends one byte, flushing first when the buffer is full.
static void append_byte(OutputFile* out, char byte) {
    if (out->used == output_buffer_size)
        flush_output(out);
    out->bytes[out->used++] = byte;
}

// Returns the end of the decimal digits of value written at p.
static char* write_unsigned(char* p, uint64_t value) {
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    while (count > 0)
        *p++ = digits[--count];
    return p;
}

// Appends the text of one random element.
static void append_element(OutputFile* out, uint64_t* state) {
    if (output_buffer_size - out->used < element_text_max)
        flush_output(out);
    uint64_t r = next_random(state);
    bool negative = (r & 1) != 0;
    uint64_t decimals = (r >> 1) % 7;
    uint64_t whole_digits = (r >> 8) % 5; // the whole part lies below 10^whole_digits
    uint64_t whole = random_below(state, powers_of_ten[whole_digits]);
    uint64_t fraction = random_below(state, powers_of_ten[decimals]);
    while (decimals > 0 && fraction % 10 == 0) {
        fraction /= 10;
        decimals--;
    }
    char* p = out->bytes + out->used;
    if (negative && (whole != 0 || decimals != 0))
        *p++ = '-';
    p = write_unsigned(p, whole);
    if (decimals > 0) {
        *p++ = '.';
        char* end = p + decimals;
        for (char* q = end; q > p;) {
            *--q = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p = end;
    }
    out->used = static_cast<size_t>(p - out->bytes);
}

// Returns true with *value set to the dimension text says, a whole number
// from 0 to 2147483647; false otherwise.
static bool parse_dimension(const char* text, uint64_t* value) {
    char* end = nullptr;
    errno = 0;
    unsigned long long number = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || number > 2147483647u)
        return false;
    *value = number;
    return true;
}

// Returns 0 when the file was written, 1 after a message otherwise.
int main(int argc, char** argv) {
    uint64_t m = 0, n = 0, o = 0;
    char* seed_end = nullptr;
    if (argc != 6 || !parse_dimension(argv[1], &m) || !parse_dimension(argv[2], &n) ||
        !parse_dimension(argv[3], &o)) {
        fprintf(stderr, "usage: generate_tensor M N O SEED FILE\n");
        return 1;
    }
    uint64_t state = strtoull(argv[4], &seed_end, 10);
    if (seed_end == argv[4] || *seed_end != '\0') {
        fprintf(stderr, "generate_tensor: the seed must be a whole number\n");
        return 1;
    }
    OutputFile out;
    out.file = fopen(argv[5], "wb");
    if (out.file == nullptr) {
        fprintf(stderr, "generate_tensor: cannot create %s: %s\n", argv[5], strerror(errno));
        return 1;
    }
    out.bytes = static_cast<char*>(malloc(output_buffer_size));
    if (out.bytes == nullptr) {
        fprintf(stderr, "generate_tensor: out of memory\n");
        fclose(out.file);
        return 1;
    }
    out.used = 0;
    out.failed = false;

    int header_length = snprintf(
        out.bytes, output_buffer_size, "%llu %llu %llu\n", static_cast<unsigned long long>(m),
        static_cast<unsigned long long>(n), static_cast<unsigned long long>(o));
    out.used = header_length > 0 ? static_cast<size_t>(header_length) : 0;
    for (uint64_t i = 0; i < m && !out.failed; i++) {
        if (i > 0)
            append_byte(&out, '\n');
        for (uint64_t j = 0; j < n; j++) {
            for (uint64_t k = 0; k < o; k++) {
                if (k > 0)
                    append_byte(&out, k % values_per_line == 0 ? '\n' : ' ');
                append_element(&out, &state);
            }
            append_byte(&out, '\n');
        }
    }
    flush_output(&out);
    free(out.bytes);
    bool closed = fclose(out.file) == 0;
    if (out.failed || !closed) {
        fprintf(stderr, "generate_tensor: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
