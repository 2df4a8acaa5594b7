#include "tensor/print_tensor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// What the writer of the test's output has received, the length of it
// after each write it was asked for, and the write (counted from 1) that
// it fails, 0 for none.
static std::string written;
static std::vector<size_t> write_ends;
static size_t failing_write = 0;

// Returns true after appending the bytes to written, or false at the
// failing write, which appends nothing.
static bool write_to_memory(const char* bytes, size_t length) {
    bool fails = write_ends.size() + 1 == failing_write;
    if (!fails)
        written.append(bytes, length);
    write_ends.push_back(written.size());
    return !fails;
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

// Returns what print_tensor writes of *arrays through the test's writer,
// which fails at write failing_at (0 for none), with lines that end in CR
// LF where crlf says so.
static std::string print_to_memory(const TensorArrays& arrays, bool crlf, size_t failing_at) {
    written.clear();
    write_ends.clear();
    failing_write = failing_at;
    BlockOutput output = {write_to_memory, crlf};
    print_tensor(arrays.m, arrays.n, arrays.o, const_cast<Tensor>(arrays.middles.data()), output);
    return written;
}

// Returns the blocks of *arrays with the values as printf("%12.6f")
// writes them, each line ending in line_end.
static std::string expected_printing(const TensorArrays& arrays, const std::string& line_end) {
    std::string expected;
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
    return expected;
}

// Checks that print_tensor prints *arrays as printf would, with either
// line end.
static void expect_printed_as_printf(const TensorArrays& arrays) {
    for (bool crlf : {false, true}) {
        std::string expected = expected_printing(arrays, crlf ? "\r\n" : "\n");
        std::string printed = print_to_memory(arrays, crlf, 0);
        size_t same = 0;
        while (same < printed.size() && same < expected.size() && printed[same] == expected[same])
            same++;
        EXPECT_TRUE(same == printed.size() && same == expected.size())
            << arrays.m << "x" << arrays.n << "x" << arrays.o << (crlf ? ", CR LF" : ", LF")
            << ": the output differs from byte " << same << " of " << expected.size()
            << " on: " << testing::PrintToString(printed.substr(same - (same < 16 ? same : 16), 40))
            << ", expected "
            << testing::PrintToString(expected.substr(same - (same < 16 ? same : 16), 40));
    }
}

// Lines end as the output asks, across the printer's mebibyte of buffer
// too, which 3 x 1000 x 40 values of 12 bytes pass.
TEST(PrintTensor, EndsLinesAsTheOutputAsksAcrossTheBuffer) {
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

// 3 x 2000 x 40 takes three writes of the buffer; after the one that
// fails, the printer asks for none.
TEST(PrintTensor, WritesNothingAfterAFailedWrite) {
    TensorArrays arrays;
    make_tensor(
        3, 2000, 40, [](size_t index) { return double(index % 1000); }, &arrays);
    std::string whole = print_to_memory(arrays, false, 0);
    std::vector<size_t> whole_ends = write_ends;
    ASSERT_EQ(whole_ends.size(), 3u);
    for (size_t failing_at : {size_t(1), size_t(2)}) {
        std::string printed = print_to_memory(arrays, false, failing_at);
        EXPECT_EQ(write_ends.size(), failing_at);
        EXPECT_EQ(printed, whole.substr(0, failing_at == 1 ? 0 : whole_ends[failing_at - 2]));
    }
}
