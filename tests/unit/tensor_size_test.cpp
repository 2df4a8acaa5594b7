/*
 * Checks the element count of three dimensions and whether the bytes left in a file can hold a
 * count, mostly at the boundaries.
 */
#include "tensor/tensor_size.h"

#include <gtest/gtest.h>

#include <cstdint>

static const int32_t most = 2147483647;

TEST(TensorSize, CountsElementsWithoutOverflow) {
    EXPECT_EQ(element_count(2, 3, 4), 24u);
    EXPECT_EQ(element_count(0, most, most), 0u);
    EXPECT_EQ(element_count(most, most, 1), uint64_t(most) * uint64_t(most));
    EXPECT_EQ(element_count(most, most, 2), uint64_t(most) * uint64_t(most) * 2);
    // The true product is near 2^93, past 64 bits, so the count must stop at UINT64_MAX instead of
    // wrapping.
    EXPECT_EQ(element_count(most, most, most), UINT64_MAX);
}

// Each element takes a byte and all but the last one more.
TEST(TensorSize, KnowsWhatAFileCanHold) {
    // A count above zero thus needs 2 * count - 1 bytes: 3 elements fit in 5, not in 4.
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
