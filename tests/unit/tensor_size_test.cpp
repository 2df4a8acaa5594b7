#include "tensor/tensor_size.h"

#include <gtest/gtest.h>

static const int32_t most = 2147483647;

TEST(TensorSize, CountsElementsWithoutOverflow) {
    EXPECT_EQ(element_count(2, 3, 4), 24u);
    EXPECT_EQ(element_count(0, most, most), 0u);
    EXPECT_EQ(element_count(most, most, 1), uint64_t(most) * uint64_t(most));
    EXPECT_EQ(element_count(most, most, 2), uint64_t(most) * uint64_t(most) * 2);
    EXPECT_EQ(element_count(most, most, most), UINT64_MAX);
}

// The estimate is what the allocator may take: never less than the arrays'
// own bytes, and never so much more that a tensor which fits is refused.
// Any allocator's rounding and bookkeeping stay within twice the bytes and
// 64 bytes an array.
TEST(TensorSize, EstimatesTheStorageHighButWithinReason) {
    struct Case {
        int32_t m, n, o;
    } cases[] = {
        {0, 0, 0},        {1, 1, 1},       {2, 3, 4},       {100, 1000, 100},
        {1000, 10000, 1}, {1000000, 0, 0}, {1000, 1000, 0}, {1, 1, most},
        {1, most, 1},     {most, 1, 1},    {most, 0, most}, {0, most, most},
    };
    // Each shape keeps the sums below far within 64 bits.
    for (const Case& c : cases) {
        uint64_t m = uint64_t(c.m), n = uint64_t(c.n), o = uint64_t(c.o);
        uint64_t bytes = m * 8 + m * n * 8 + m * n * o * 8;
        uint64_t arrays = 1 + m + m * n;
        uint64_t estimate = storage_bytes(c.m, c.n, c.o);
        EXPECT_GE(estimate, bytes) << c.m << " x " << c.n << " x " << c.o;
        EXPECT_LE(estimate, 2 * bytes + 64 * arrays) << c.m << " x " << c.n << " x " << c.o;
    }
    // Empty arrays still cost the allocator something.
    EXPECT_GT(storage_bytes(1000000, 0, 0), 1000000u * 8);
    EXPECT_GT(storage_bytes(1000, 1000, 0), 1000000u * 8);
    EXPECT_EQ(storage_bytes(most, most, most), UINT64_MAX);
    // The rows alone, 16 bytes each at the least, pass 64 bits: no wrapping round.
    EXPECT_EQ(storage_bytes(most, most, 0), UINT64_MAX);
}

// Each element takes a byte and all but the last one more.
TEST(TensorSize, KnowsWhatAFileCanHold) {
    struct Case {
        uint64_t count, remaining;
        bool holds;
    } cases[] = {
        {0, 0, true},
        {1, 0, false},
        {1, 1, true},
        {2, 2, false},
        {2, 3, true},
        {3, 4, false},
        {3, 5, true},
        {UINT64_MAX, 1000, false},
        {1000000, 1999999, true},
        {1000000, 1999998, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_can_hold(c.count, c.remaining), c.holds) << c.count << " " << c.remaining;
}
