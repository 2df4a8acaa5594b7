#include "platform/platform.h"

#include <gtest/gtest.h>
#include <unistd.h> // dup, dup2, close and getpid, which MinGW-w64 declares here too

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

// Returns true with *printed holding what standard output received, as a
// file opened in text mode, while write ran; false after adding a
// failure.  The file lies in the working directory (see
// input_reader_test.cpp), and standard output is put back afterwards.
template <typename Write> static bool capture_standard_output(Write write, std::string* printed) {
    char name[128];
    snprintf(name, sizeof name, "platform_output_test.%d.tmp", int(getpid()));
    std::cout.flush();
    fflush(stdout);
    int saved = dup(fileno(stdout));
    if (saved < 0) {
        ADD_FAILURE() << "cannot keep standard output: " << strerror(errno);
        return false;
    }
    bool opened = freopen(name, "w", stdout) != nullptr;
    if (opened) {
        write();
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

// The bytes go out as they are, the messages around them through the C
// library's text mode, and both end their lines as the platform does, CR
// LF on Windows, in the order written: a write of more than the printer's
// mebibyte of buffer too.
TEST(PlatformOutput, BytesAndMessagesInTheOrderWritten) {
    const std::string line_end = platform_crlf_text ? "\r\n" : "\n";
    std::string first;
    for (int line = 0; line < 100000; line++)
        first += "  -12.125000   3.500000" + line_end;
    const std::string second = "    0.000000" + line_end;
    bool first_written = false, second_written = false;
    std::string printed;
    ASSERT_TRUE(capture_standard_output(
        [&] {
            std::cout << "  before\n";
            first_written = platform_write_output(first.data(), first.size());
            std::cout << "  between\n";
            second_written = platform_write_output(second.data(), second.size());
            std::cout << "  after\n";
        },
        &printed));
    EXPECT_TRUE(first_written);
    EXPECT_TRUE(second_written);
    std::string expected =
        "  before" + line_end + first + "  between" + line_end + second + "  after" + line_end;
    auto differs = std::mismatch(printed.begin(), printed.end(), expected.begin(), expected.end());
    EXPECT_TRUE(printed == expected)
        << "the output differs from byte " << differs.first - printed.begin() << " of "
        << expected.size();
}
