// The arena on its own, in an Arena of the test's, so that it runs in every
// build, the sanitizers' included, whoever serves the test's new[].
#include "memory/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// An array the test took from an arena.
struct TakenArray {
    uintptr_t start;
    size_t size;
};

// Returns the arrays of the sizes, taken in turn from arena and each
// filled with its own byte, or fewer after adding a failure.
static std::vector<TakenArray> take_arrays(Arena* arena, const std::vector<size_t>& sizes) {
    std::vector<TakenArray> taken;
    for (size_t a = 0; a < sizes.size(); a++) {
        void* array = arena_allocate(arena, sizes[a]);
        if (array == nullptr) {
            ADD_FAILURE() << "array " << a << " of " << sizes[a] << " bytes refused";
            break;
        }
        memset(array, static_cast<int>(a), sizes[a]);
        taken.push_back(TakenArray{reinterpret_cast<uintptr_t>(array), sizes[a]});
    }
    return taken;
}

// Each array is as aligned as an object of its size may need, no two
// overlap, empty ones included, and the arrays of one size follow each
// other with no bytes between them but those that align them: a row of
// one double takes 8 bytes.
TEST(Arena, PacksArraysAsAlignedAsTheirSizeNeeds) {
    struct Case {
        const char* name;
        std::vector<size_t> sizes;
        uint64_t stride; // between consecutive arrays, 0 when not all alike
    } cases[] = {
        {"rows of one double", std::vector<size_t>(1000, 8), arena_array_bytes(8)},
        {"rows of three doubles", std::vector<size_t>(1000, 24), arena_array_bytes(24)},
        {"rows of two doubles", std::vector<size_t>(1000, 16), arena_array_bytes(16)},
        {"odd sizes", {1, 3, 5, 7, 9, 15, 17, 31, 33}, 0},
        {"mixed", {8, 16, 8, 8, 32, 24, 48, 8, 80000, 8, 16}, 0},
        {"empty ones among them", {0, 8, 0, 0, 16, 0, 24, 0}, 0},
        {"past the first chunks", std::vector<size_t>(4000, 8000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arena arena = {};
        std::vector<TakenArray> taken = take_arrays(&arena, c.sizes);
        ASSERT_EQ(taken.size(), c.sizes.size());
        for (size_t a = 0; a < taken.size(); a++) {
            size_t bytes = static_cast<size_t>(arena_array_bytes(taken[a].size));
            size_t alignment = taken[a].size == 0 ? 8 : bytes % 16 == 0 ? 16 : 8;
            EXPECT_EQ(taken[a].start % alignment, 0u) << "array " << a;
            size_t stride = a > 0 ? taken[a].start - taken[a - 1].start : 0;
            EXPECT_TRUE(c.stride == 0 || a == 0 || stride == c.stride)
                << "array " << a << " starts " << stride << " bytes after the one before";
        }
        std::vector<TakenArray> sorted = taken;
        std::sort(sorted.begin(), sorted.end(),
                  [](const TakenArray& x, const TakenArray& y) { return x.start < y.start; });
        for (size_t a = 1; a < sorted.size(); a++)
            EXPECT_GE(sorted[a].start,
                      sorted[a - 1].start + std::max<size_t>(sorted[a - 1].size, 1))
                << "arrays overlap";
        for (size_t a = 0; a < taken.size(); a++)
            for (size_t b = 0; b < taken[a].size; b++)
                ASSERT_EQ(reinterpret_cast<unsigned char*>(taken[a].start)[b],
                          static_cast<unsigned char>(a))
                    << "array " << a << " was written over";
        for (const TakenArray& array : taken)
            EXPECT_TRUE(arena_release(&arena, reinterpret_cast<void*>(array.start)));
        EXPECT_EQ(arena_mapped_bytes(&arena), 0u);
    }
}

// The chunks go back to the system with the last array, whatever the
// order the arrays come back in; an address of no chunk is left alone,
// and an emptied arena serves arrays again.
TEST(Arena, GivesTheChunksBackWithTheLastArray) {
    enum Order { forward, backward, odd_then_even };
    std::vector<size_t> sizes;
    for (size_t a = 0; a < 3000; a++)
        sizes.push_back(a % 7 == 0 ? 0 : a % 5 == 0 ? 70000 : 8 * (a % 13 + 1));
    for (Order order : {forward, backward, odd_then_even}) {
        SCOPED_TRACE(order);
        Arena arena = {};
        for (int round = 0; round < 2; round++) {
            std::vector<TakenArray> taken = take_arrays(&arena, sizes);
            ASSERT_EQ(taken.size(), sizes.size());
            EXPECT_GT(arena_mapped_bytes(&arena), 0u);
            int outside = 0;
            EXPECT_FALSE(arena_release(&arena, &outside));
            std::vector<size_t> indices;
            for (size_t a = 0; a < taken.size(); a++)
                indices.push_back(order == backward ? taken.size() - 1 - a : a);
            if (order == odd_then_even)
                std::stable_partition(indices.begin(), indices.end(),
                                      [](size_t a) { return a % 2 == 1; });
            for (size_t i = 0; i < indices.size(); i++) {
                EXPECT_GT(arena_mapped_bytes(&arena), 0u) << "before array " << i;
                EXPECT_TRUE(
                    arena_release(&arena, reinterpret_cast<void*>(taken[indices[i]].start)));
            }
            EXPECT_EQ(arena_mapped_bytes(&arena), 0u);
            EXPECT_EQ(arena.chunk_count, 0u);
        }
    }
}

// Returns the sizes of the arena's chunks, in the order taken.
static std::vector<size_t> chunk_sizes(const Arena* arena) {
    std::vector<size_t> sizes;
    for (size_t c = 0; c < arena->chunk_count; c++)
        sizes.push_back(arena->chunks[c].size);
    return sizes;
}

// Returns count arrays of size bytes taken from arena, told first to expect
// expected bytes of them (0: nothing told).
static std::vector<void*> fill(Arena* arena, uint64_t expected, size_t count, size_t size) {
    if (expected != 0)
        arena_expect(arena, expected);
    std::vector<void*> arrays;
    for (size_t a = 0; a < count; a++) {
        arrays.push_back(arena_allocate(arena, size));
        EXPECT_NE(arrays.back(), nullptr) << a;
    }
    return arrays;
}

// Each chunk is twice the last unless an array needs more; the bytes the
// arena expects cut the chunk that would reach past them to a whole number
// of granules.
TEST(Arena, GrowsGeometricallyAndKeepsToWhatItExpects) {
    const size_t k = 1024;
    struct Case {
        const char* name;
        uint64_t expected;
        size_t bytes, size; // the arrays of size take bytes in all, or one
        std::vector<size_t> chunks;
    } cases[] = {
        {"one row", 0, 0, 8, {256 * k}},
        {"nothing expected", 0, 2400000, 8, {256 * k, 512 * k, 1024 * k, 2048 * k}},
        {"bytes expected", 1000000, 1000000, 8, {256 * k, 512 * k, 256 * k}},
        {"the first chunk's size expected", 256 * k, 256 * k, 8, {256 * k}},
        {"few bytes expected", 100, 96, 8, {64 * k}},
        {"rows larger than the chunks",
         0,
         3 * arena_array_bytes(600 * k),
         600 * k,
         {640 * k, 640 * k, 1024 * k}},
        {"an expected row larger than the first chunk", 1000 * k, 0, 1000 * k, {1024 * k}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arena arena = {};
        size_t count = c.bytes / static_cast<size_t>(arena_array_bytes(c.size));
        std::vector<void*> arrays = fill(&arena, c.expected, count > 0 ? count : 1, c.size);
        EXPECT_EQ(chunk_sizes(&arena), c.chunks);
        for (void* array : arrays)
            EXPECT_TRUE(arena_release(&arena, array));
        EXPECT_EQ(arena_mapped_bytes(&arena), 0u);
    }
}

// Empty arrays take a few bytes each of chunks of their own, apart from
// those of the arrays that the program writes, aligned as any array.
TEST(Arena, KeepsEmptyArraysApart) {
    Arena arena = {};
    void* row = arena_allocate(&arena, 8);
    void* first = arena_allocate(&arena, 0);
    void* second = arena_allocate(&arena, 0);
    void* next_row = arena_allocate(&arena, 8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % alignof(double*), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(double*), 0u);
    EXPECT_EQ(static_cast<uint64_t>(static_cast<char*>(next_row) - static_cast<char*>(row)),
              arena_array_bytes(8));
    EXPECT_EQ(arena.chunk_count, 2u);
    for (void* array : {row, first, second, next_row})
        EXPECT_TRUE(arena_release(&arena, array));
    EXPECT_EQ(arena_mapped_bytes(&arena), 0u);
}

// A size beyond any machine, or one that would wrap round when rounded,
// is refused, and the arena stays as it was.
TEST(Arena, RefusesSizesBeyondAnyMachine) {
    Arena arena = {};
    void* row = arena_allocate(&arena, 8);
    ASSERT_NE(row, nullptr);
    for (size_t size : {static_cast<size_t>(arena_array_max) + 1, SIZE_MAX, SIZE_MAX - 6})
        EXPECT_EQ(arena_allocate(&arena, size), nullptr) << size;
    EXPECT_EQ(arena.arrays, 1u);
    EXPECT_TRUE(arena_release(&arena, row));
    EXPECT_EQ(arena_mapped_bytes(&arena), 0u);
}

// Returns the value of *element, read where the compiler cannot leave the
// read out.
static double read_element(const double* element) {
    return *static_cast<const volatile double*>(element);
}

// Under AddressSanitizer a touch of an array given back, of the bytes past
// an array's end and of those before its start is reported where it
// happens, as the arena tells the sanitizer what it hands out.
TEST(Arena, HasTheSanitizerReportTouchesOfWhatItDidNotHandOut) {
    if (!address_sanitizer_watches)
        GTEST_SKIP() << "no AddressSanitizer in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        int touched; // the element of the middle row touched, -1 for none
        bool given_back;
    } cases[] = {
        {"after its release", 0, true},
        {"past its end", 3, false},
        {"before its start", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                Arena arena = {};
                double* rows[3];
                for (double*& row : rows)
                    row = static_cast<double*>(arena_allocate(&arena, 3 * sizeof(double)));
                if (c.given_back)
                    arena_release(&arena, rows[1]);
                static_cast<void>(read_element(&rows[1][c.touched]));
            },
            "AddressSanitizer: use-after-poison");
    }
}
