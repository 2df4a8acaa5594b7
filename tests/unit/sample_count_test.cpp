/*
 * Runs parse_sample_count over a table of accepted and refused texts, checking both the verdict
 * and what it leaves in the count.
 */
#include "tests/unit/sample_count.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(SampleCount, TakesOnlyPlainWholeNumbers) {
    struct Case {
        const char* text;
        bool taken;
        // Not compared where taken is false, so the 0 in those rows is only a filler.
        uint64_t count;
    } cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"100000000", true, 100000000},
        {"000123", true, 123},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"1e8", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"+5", false, 0},
        {"-1", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"1,000", false, 0},
        {"ten", false, 0},
    };
    for (const Case& c : cases) {
        // No accepted row expects 12345, so a refused text that still stored a value, such as the
        // 1 read from "1e8" before the 'e', would show.
        uint64_t count = 12345;
        EXPECT_EQ(parse_sample_count(c.text, &count), c.taken) << '"' << c.text << '"';
        EXPECT_EQ(count, c.taken ? c.count : 12345u) << '"' << c.text << '"';
    }
}
