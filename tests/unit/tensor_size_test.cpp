#include "tensor/tensor_size.h"

#include "tensor/allocator.h"

#include <gtest/gtest.h>
#include <new>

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
// 64 bytes an array, with the memory it takes for itself.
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
        EXPECT_LE(estimate, 2 * bytes + 64 * arrays + allocator_own_memory)
            << c.m << " x " << c.n << " x " << c.o;
    }
    // Empty arrays still cost the allocator something.
    EXPECT_GT(storage_bytes(1000000, 0, 0), 1000000u * 8);
    EXPECT_GT(storage_bytes(1000, 1000, 0), 1000000u * 8);
    EXPECT_EQ(storage_bytes(most, most, most), UINT64_MAX);
    // The rows alone, 8 bytes each at the least, pass 64 bits: no wrapping round.
    EXPECT_EQ(storage_bytes(most, most, 0), UINT64_MAX);
}

// Sizes around every threshold the allocators have: their smallest blocks,
// the end of mimalloc's share, glibc's mapped chunks, Windows' regions.
static const uint64_t array_sizes[] = {
    0,   1,    8,    9,     16,     24,     64,     120,    128,     129,      136,
    800, 4096, 8192, 16384, 100000, 131072, 520000, 800000, 1 << 24, 80000000, uint64_t(1) << 34,
};
static const size_t array_size_count = sizeof array_sizes / sizeof array_sizes[0];

// Each array costs at least its own bytes, rounded to whole words, and one
// word when it is empty; more arrays or larger ones never cost less.
TEST(AllocatorCost, CoversTheBytesAndGrowsWithThem) {
    const uint64_t counts[] = {1, 2, 1000, 10000000};
    for (uint64_t count : counts)
        for (size_t s = 0; s < array_size_count; s++) {
            uint64_t size = array_sizes[s];
            uint64_t cost = allocator_arrays_cost(count, size);
            uint64_t words = size == 0 ? 1 : (size + 7) / 8;
            uint64_t larger = s + 1 < array_size_count ? array_sizes[s + 1] : size;
            EXPECT_GE(cost, count * words * 8) << count << " x " << size;
            EXPECT_GE(allocator_arrays_cost(count + 1, size), cost) << count << " x " << size;
            EXPECT_GE(allocator_arrays_cost(count, larger), cost) << count << " x " << size;
        }
}

// The estimate is a little high, not a multiple: a tensor that fits is not
// refused for what the allocator might spend on it.
TEST(AllocatorCost, StaysNearTheBytes) {
    const uint64_t count = 1000;
    for (uint64_t size : array_sizes) {
        if (size < 4096)
            continue;
        uint64_t bytes = count * size;
        EXPECT_LE(allocator_arrays_cost(count, size), bytes + bytes / 4 + (uint64_t(1) << 20))
            << size;
    }
}

TEST(AllocatorCost, ToldWithoutOverflow) {
    struct Case {
        uint64_t count, size, cost;
    } cases[] = {
        {0, 0, 0},
        {0, 800, 0},
        {0, UINT64_MAX, 0},
        {1, allocator_array_max + 1, UINT64_MAX},
        {1, UINT64_MAX, UINT64_MAX},
        {uint64_t(1) << 62, 8, UINT64_MAX},
        {uint64_t(1) << 62, 800, UINT64_MAX},
        {UINT64_MAX, 0, UINT64_MAX},
        {uint64_t(1) << 30, uint64_t(1) << 34, UINT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allocator_arrays_cost(c.count, c.size), c.cost) << c.count << " x " << c.size;
}

// Arrays of every size up to a few mapped chunks go back to the allocator
// they came from, in the order the program gives them back and in the
// opposite one.
TEST(AllocatorCost, ArraysOfEverySizeComeAndGo) {
    const uint64_t largest = 1 << 24;
    double* arrays[array_size_count];
    for (int round = 0; round < 2; round++) {
        size_t count = 0;
        for (uint64_t size : array_sizes) {
            if (size > largest)
                break;
            size_t doubles = static_cast<size_t>(size / 8);
            double* array = new (std::nothrow) double[doubles];
            ASSERT_NE(array, nullptr) << size;
            for (size_t k = 0; k < doubles; k++)
                array[k] = static_cast<double>(k);
            arrays[count++] = array;
        }
        for (size_t a = 0; a < count; a++)
            delete[] arrays[round == 0 ? a : count - 1 - a];
    }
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

// The arrays that fit are counted in the order they are allocated: all of
// them when the whole storage fits, none below the top array's cost, and
// more as more memory is available.
TEST(TensorSize, CountsTheArraysThatFitInTheirOrder) {
    struct Case {
        int32_t m, n, o;
    } cases[] = {
        {1, 1, 1000000}, {1000, 1000, 1000}, {3, 4, 5},       {0, 5, 5},
        {5, 0, 5},       {4, 3, 0},          {most, most, 0}, {1, most, 1},
    };
    for (const Case& c : cases) {
        uint64_t m = uint64_t(c.m), n = uint64_t(c.n);
        uint64_t arrays = 1 + m + m * n;
        uint64_t bytes = storage_bytes(c.m, c.n, c.o);
        if (storage_fits(bytes, UINT64_MAX)) {
            EXPECT_EQ(arrays_within(c.m, c.n, c.o, bytes), arrays)
                << c.m << "x" << c.n << "x" << c.o;
            EXPECT_LT(arrays_within(c.m, c.n, c.o, bytes - 1), arrays)
                << c.m << "x" << c.n << "x" << c.o;
        } else {
            EXPECT_LT(arrays_within(c.m, c.n, c.o, UINT64_MAX), arrays)
                << c.m << "x" << c.n << "x" << c.o;
        }
        EXPECT_EQ(arrays_within(c.m, c.n, c.o, 0), 0u) << c.m << "x" << c.n << "x" << c.o;
        uint64_t before = 0;
        for (int shift = 0; shift < 64; shift++) {
            uint64_t within = arrays_within(c.m, c.n, c.o, uint64_t(1) << shift);
            EXPECT_GE(within, before) << c.m << "x" << c.n << "x" << c.o << " in 2^" << shift;
            EXPECT_LE(within, arrays) << c.m << "x" << c.n << "x" << c.o << " in 2^" << shift;
            before = within;
        }
    }
    // One row of 8 MB: the top and the middle array fit a byte short of it.
    uint64_t one_row = storage_bytes(1, 1, 1000000);
    EXPECT_EQ(arrays_within(1, 1, 1000000, one_row - 1), 2u);
    // A stream that declares 1000 x 1000 x 1000 in 64 MB: the top, the
    // first middle array and its first row fit, but nowhere near all rows
    // of 8000 bytes.
    uint64_t within = arrays_within(1000, 1000, 1000, uint64_t(64) << 20);
    EXPECT_GE(within, 3u);
    EXPECT_LE(within, (uint64_t(64) << 20) / 8000 + 2);
    // An estimate beyond 64 bits never fits, even where the memory is not
    // known.
    EXPECT_FALSE(storage_fits(UINT64_MAX, UINT64_MAX));
    EXPECT_TRUE(storage_fits(10, 10));
    EXPECT_FALSE(storage_fits(11, 10));
}
