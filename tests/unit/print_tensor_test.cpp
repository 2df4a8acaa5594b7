#include "app/messages.h"
#include "platform/platform.h"
#include "tensor/tensor.h"

#include <gtest/gtest.h>
#include <unistd.h> // dup, dup2, close and getpid, which MinGW-w64 declares here too

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

// Returns true with *printed holding what standard output received, as a
// file opened in text mode, while the header line of m x n x o, the
// blocks of T and a message after them were written; false after adding a
// failure.  The file lies in the working directory (see
// input_reader_test.cpp), and standard output is put back afterwards.
static bool capture_printing(uint32_t m, uint32_t n, uint32_t o, Tensor T, std::string* printed) {
    char name[128];
    snprintf(name, sizeof name, "print_tensor_test.%d.tmp", int(getpid()));
    std::cout.flush();
    fflush(stdout);
    int saved = dup(fileno(stdout));
    if (saved < 0) {
        ADD_FAILURE() << "cannot keep standard output: " << strerror(errno);
        return false;
    }
    bool opened = freopen(name, "w", stdout) != nullptr;
    if (opened) {
        write_header(int32_t(m), int32_t(n), int32_t(o));
        print_tensor(m, n, o, T);
        std::cout << "  after\n";
        std::cout.flush();
    }
    bool written = opened && fflush(stdout) == 0 && !ferror(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    clearerr(stdout);
    if (!written) {
        ADD_FAILURE() << "cannot write " << name << " as standard output";
        remove(name);
        return false;
    }
    FILE* file = fopen(name, "rb");
    printed->clear();
    char bytes[65536];
    size_t got;
    while (file != nullptr && (got = fread(bytes, 1, sizeof bytes, file)) > 0)
        printed->append(bytes, got);
    if (file != nullptr)
        fclose(file);
    remove(name);
    return file != nullptr;
}

// A tensor of m x n x o values in the three levels of arrays, which
// print_tensor reads.
struct TensorArrays {
    uint32_t m, n, o;
    std::vector<double> values;
    std::vector<double*> rows;
    std::vector<double**> middles;
};

// Fills *arrays with m x n x o values, value(index) for the index-th of
// them in the order of the file.
template <typename Value>
static void make_tensor(uint32_t m, uint32_t n, uint32_t o, Value value, TensorArrays* arrays) {
    *arrays = {m,
               n,
               o,
               std::vector<double>(size_t(m) * n * o),
               std::vector<double*>(size_t(m) * n),
               std::vector<double**>(m)};
    for (uint32_t i = 0; i < m; i++) {
        arrays->middles[i] = &arrays->rows[size_t(i) * n];
        for (uint32_t j = 0; j < n; j++) {
            double* row = &arrays->values[(size_t(i) * n + j) * o];
            arrays->middles[i][j] = row;
            for (uint32_t k = 0; k < o; k++)
                row[k] = value((size_t(i) * n + j) * o + k);
        }
    }
}

// Returns what the header, the blocks of *arrays and "  after" print, with
// the values as printf("%12.6f") writes them.
static std::string expected_printing(const TensorArrays& arrays) {
    const std::string line_end = platform_crlf_text ? "\r\n" : "\n";
    std::string expected =
        "  Z textoveho suboru bol nacitany tenzor T radu m x n x o = " + std::to_string(arrays.m) +
        "x" + std::to_string(arrays.n) + "x" + std::to_string(arrays.o) + ":" + line_end;
    for (uint32_t i = 0; i < arrays.m; i++) {
        expected += line_end + "  m = " + std::to_string(i + 1) + ":" + line_end;
        for (uint32_t j = 0; j < arrays.n; j++) {
            for (uint32_t k = 0; k < arrays.o; k++) {
                char text[64];
                snprintf(text, sizeof text, "%12.6f", arrays.middles[i][j][k]);
                expected += text;
            }
            expected += line_end;
        }
    }
    return expected + "  after" + line_end;
}

// Checks that print_tensor prints *arrays as printf would.
static void expect_printed_as_printf(const TensorArrays& arrays) {
    std::string expected = expected_printing(arrays);
    std::string printed;
    ASSERT_TRUE(capture_printing(arrays.m, arrays.n, arrays.o,
                                 const_cast<Tensor>(arrays.middles.data()), &printed));
    size_t same = 0;
    while (same < printed.size() && same < expected.size() && printed[same] == expected[same])
        same++;
    EXPECT_TRUE(same == printed.size() && same == expected.size())
        << arrays.m << "x" << arrays.n << "x" << arrays.o << ": the output differs from byte "
        << same << " of " << expected.size()
        << " on: " << testing::PrintToString(printed.substr(same - (same < 16 ? same : 16), 40))
        << ", expected "
        << testing::PrintToString(expected.substr(same - (same < 16 ? same : 16), 40));
}

// The blocks go out as bytes, the messages around them through the C
// library's text mode, and both end their lines as the platform does, CR
// LF on Windows, in the order written: across the printer's mebibyte of
// buffer too, which 3 x 1000 x 40 values of 12 bytes pass.
TEST(PrintTensor, EndsLinesAsThePlatformDoesAcrossTheBuffer) {
    TensorArrays arrays;
    make_tensor(
        3, 1000, 40, [](size_t index) { return (double(index) - 50000.0) / 8.0; }, &arrays);
    expect_printed_as_printf(arrays);
}

// Short rows are formatted several at a time and cut apart again: each
// shape below has rows of every length up to a call's values and just
// past, a value wider than its field in some groups of rows and not in
// others, and a last group that the block's end cuts short; 1 x 100000 x 1
// crosses the mebibyte of buffer in the middle of a group.
TEST(PrintTensor, ShortRowsAsPrintfPrintsThem) {
    const uint32_t shapes[][3] = {
        {2, 45, 1}, {1, 37, 2}, {2, 23, 3}, {1, 19, 5}, {2, 9, 7},  {1, 11, 15},
        {2, 5, 16}, {1, 4, 17}, {1, 3, 31}, {2, 3, 32}, {1, 3, 33}, {1, 100000, 1},
    };
    for (const auto& shape : shapes) {
        TensorArrays arrays;
        // Every 71st value needs more than 12 bytes, -98765.5 or 123456.25.
        make_tensor(
            shape[0], shape[1], shape[2],
            [](size_t index) {
                if (index % 71 == 70)
                    return index % 2 == 0 ? 123456.25 : -98765.5;
                return (double(index % 4000) - 2000.0) / 16.0;
            },
            &arrays);
        expect_printed_as_printf(arrays);
    }
}
