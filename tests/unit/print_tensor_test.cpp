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

// The blocks go out as bytes, the messages around them through the C
// library's text mode, and both end their lines as the platform does, CR
// LF on Windows, in the order written: across the printer's mebibyte of
// buffer too, which 3 x 1000 x 40 values of 12 bytes pass.
TEST(PrintTensor, EndsLinesAsThePlatformDoesAcrossTheBuffer) {
    const uint32_t m = 3, n = 1000, o = 40;
    const std::string line_end = platform_crlf_text ? "\r\n" : "\n";
    std::vector<double> values(size_t(m) * n * o);
    std::vector<double*> rows(size_t(m) * n);
    std::vector<double**> middles(m);
    std::string expected =
        "  Z textoveho suboru bol nacitany tenzor T radu m x n x o = 3x1000x40:" + line_end;
    for (uint32_t i = 0; i < m; i++) {
        middles[i] = &rows[size_t(i) * n];
        expected += line_end + "  m = " + std::to_string(i + 1) + ":" + line_end;
        for (uint32_t j = 0; j < n; j++) {
            double* row = &values[(size_t(i) * n + j) * o];
            middles[i][j] = row;
            for (uint32_t k = 0; k < o; k++) {
                row[k] = (double(i * n * o + j * o + k) - 50000.0) / 8.0;
                char text[32];
                snprintf(text, sizeof text, "%12.6f", row[k]);
                expected += text;
            }
            expected += line_end;
        }
    }
    expected += "  after" + line_end;

    std::string printed;
    ASSERT_TRUE(capture_printing(m, n, o, middles.data(), &printed));
    size_t same = 0;
    while (same < printed.size() && same < expected.size() && printed[same] == expected[same])
        same++;
    EXPECT_TRUE(same == printed.size() && same == expected.size())
        << "the output differs from byte " << same << " of " << expected.size()
        << " on: " << testing::PrintToString(printed.substr(same - (same < 16 ? same : 16), 40))
        << ", expected "
        << testing::PrintToString(expected.substr(same - (same < 16 ? same : 16), 40));
}
