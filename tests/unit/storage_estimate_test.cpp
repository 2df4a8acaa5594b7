#include "memory/arena.h"
#include "memory/storage_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

static const int32_t most = 2147483647;

// What an arena really took for the first arrays of a storage, taken in
// the load's order, the arena expecting them as the load has it expect them.
struct TakenStorage {
    uint64_t resident; // the pages its arrays fill, chunk by chunk
    uint64_t mapped;
    uint64_t placed; // the bytes of the filled chunks up to their last array
};

// Returns what the first arrays arrays of the storage of m x n x o take
// from an arena of the test's that expects them as the load has it expect
// them, each array written whole; the arena is empty again after.
static TakenStorage take_storage(int32_t m, int32_t n, int32_t o, uint64_t arrays) {
    Arena arena = {};
    arena_expect(&arena, storage_arena_bytes(m, n, o, arrays));
    std::vector<void*> taken;
    std::vector<uintptr_t> chunk_ends(arena_chunks_max, 0);
    for (uint64_t a = 0; a < arrays; a++) {
        uint64_t block = a == 0 ? 0 : (a - 1) % (uint64_t(n) + 1);
        uint64_t count = a == 0 ? uint64_t(m) : block == 0 ? uint64_t(n) : uint64_t(o);
        size_t size = static_cast<size_t>(count * 8);
        void* array = arena_allocate(&arena, size);
        if (array == nullptr) {
            ADD_FAILURE() << "array " << a << " refused";
            break;
        }
        memset(array, 1, size);
        taken.push_back(array);
        for (size_t c = 0; c < arena.chunk_count && size > 0; c++)
            if (arena_chunk_holds(&arena.chunks[c], array))
                chunk_ends[c] = std::max(chunk_ends[c], reinterpret_cast<uintptr_t>(array) + size);
    }
    TakenStorage storage = {0, arena_mapped_bytes(&arena), 0};
    for (size_t c = 0; c < arena.chunk_count; c++) {
        if (chunk_ends[c] == 0)
            continue;
        uint64_t used = chunk_ends[c] - reinterpret_cast<uintptr_t>(arena.chunks[c].start);
        storage.placed += used;
        storage.resident += (used + arena_page - 1) / arena_page * arena_page;
    }
    for (void* array : taken)
        arena_release(&arena, array);
    EXPECT_EQ(arena_mapped_bytes(&arena), 0u);
    return storage;
}

// The estimate is what the arena really takes, never less, and little more
// for a storage of some size; storage_arena_bytes holds what the arena
// places.  The shapes cross the chunks' sizes, put arrays of an odd
// multiple of 8 bytes before those that the arena aligns to 16, and hold
// empty arrays.
TEST(StorageCost, CoversWhatTheArenaTakes) {
    struct Case {
        int32_t m, n, o;
    } cases[] = {
        {0, 0, 0},    {1, 1, 1},     {2, 3, 4},     {3, 2, 1},      {3, 3, 2},      {5, 4, 3},
        {1, 7000, 1}, {7, 1000, 16}, {1, 1, 1000},  {9, 2, 5000},   {1, 3, 300000}, {3, 100, 1001},
        {1000, 0, 5}, {100, 50, 0},  {1, 70000, 1}, {101, 100, 9},  {300, 300, 3},  {2, 1, 2},
        {11, 6, 0},   {4, 4, 40000}, {1, 9, 70001}, {2, 50, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << "x" << c.o);
        uint64_t all = storage_arrays(c.m, c.n);
        for (uint64_t arrays : {all, all / 2, all / 3 + 1, uint64_t(1)}) {
            SCOPED_TRACE(testing::Message() << arrays << " arrays");
            TakenStorage taken = take_storage(c.m, c.n, c.o, arrays);
            MemoryFigures estimate = storage_cost(c.m, c.n, c.o, arrays, 0);
            EXPECT_GE(estimate.resident, taken.resident);
            EXPECT_GE(estimate.mapped, taken.mapped);
            EXPECT_LE(taken.placed, storage_arena_bytes(c.m, c.n, c.o, arrays));
            if (taken.resident >= (uint64_t(8) << 20)) {
                EXPECT_LE(estimate.resident, taken.resident + taken.resident * 3 / 100);
                EXPECT_LE(estimate.mapped, taken.mapped + taken.mapped * 3 / 100);
            }
        }
    }
}

// Sizes that no machine has are told as such, never wrapped round.
TEST(StorageCost, ToldWithoutOverflow) {
    struct Case {
        int32_t m, n, o;
    } cases[] = {
        {most, most, most},
        {most, most, 0},
        {1, most, most},
        {most, 2, most},
    };
    for (const Case& c : cases) {
        MemoryFigures cost = storage_cost(c.m, c.n, c.o, storage_arrays(c.m, c.n), 0);
        bool beyond = cost.resident == UINT64_MAX || cost.mapped == UINT64_MAX ||
                      cost.resident > (uint64_t(1) << 48);
        EXPECT_TRUE(beyond) << c.m << "x" << c.n << "x" << c.o;
        EXPECT_FALSE(memory_fits(cost, MemoryFigures{UINT64_MAX, UINT64_MAX}))
            << c.m << "x" << c.n << "x" << c.o;
    }
    // The top array alone of the largest order fits 64 bits, and so does it
    // with as many empty middle arrays, a few bytes each in chunks that
    // double.
    MemoryFigures top = storage_cost(most, most, most, 1, 0);
    EXPECT_LT(top.resident, uint64_t(32) << 30);
    MemoryFigures empty_middles = storage_cost(most, 0, 5, storage_arrays(most, 0), 0);
    uint64_t empties = arena_empty_array_bytes * uint64_t(most);
    EXPECT_GE(empty_middles.mapped - top.mapped, empties);
    EXPECT_LE(empty_middles.mapped - top.mapped, 2 * empties + arena_first_chunk);
}

// The arrays that fit are counted in the order they are allocated: all of
// them when the whole storage fits, none below the top array's cost, and
// more as more memory is available, in either figure.
TEST(StorageCost, CountsTheArraysThatFitInTheirOrder) {
    struct Case {
        int32_t m, n, o;
    } cases[] = {
        {1, 1, 1000000}, {1000, 1000, 1000}, {3, 4, 5},       {0, 5, 5},
        {5, 0, 5},       {4, 3, 0},          {most, most, 0}, {1, most, 1},
    };
    const MemoryFigures unknown = {UINT64_MAX, UINT64_MAX};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << "x" << c.o);
        uint64_t arrays = storage_arrays(c.m, c.n);
        MemoryFigures cost = storage_cost(c.m, c.n, c.o, arrays, 0);
        if (memory_fits(cost, unknown)) {
            EXPECT_EQ(arrays_within(c.m, c.n, c.o, cost), arrays);
            MemoryFigures short_of_it = {cost.resident - 1, cost.mapped};
            EXPECT_TRUE(cost.resident == 0 || arrays_within(c.m, c.n, c.o, short_of_it) < arrays);
            EXPECT_LT(arrays_within(c.m, c.n, c.o, {cost.resident, cost.mapped - 1}), arrays);
        } else {
            EXPECT_LT(arrays_within(c.m, c.n, c.o, unknown), arrays);
        }
        EXPECT_EQ(arrays_within(c.m, c.n, c.o, MemoryFigures{0, 0}), 0u);
        uint64_t before = 0;
        for (int shift = 0; shift < 64; shift++) {
            uint64_t bytes = uint64_t(1) << shift;
            uint64_t within = arrays_within(c.m, c.n, c.o, MemoryFigures{bytes, bytes});
            EXPECT_GE(within, before) << "in 2^" << shift;
            EXPECT_LE(within, arrays) << "in 2^" << shift;
            EXPECT_GE(arrays_within(c.m, c.n, c.o, MemoryFigures{bytes, UINT64_MAX}), within);
            EXPECT_GE(arrays_within(c.m, c.n, c.o, MemoryFigures{UINT64_MAX, bytes}), within);
            before = within;
        }
        // The arrays within some bytes grow with them, up to all of them.
        uint64_t bytes = storage_arena_bytes(c.m, c.n, c.o, arrays);
        if (bytes != UINT64_MAX) {
            EXPECT_EQ(arrays_within_bytes(c.m, c.n, c.o, bytes), arrays);
            EXPECT_LE(arrays_within_bytes(c.m, c.n, c.o, bytes / 2),
                      arrays_within_bytes(c.m, c.n, c.o, bytes));
        }
    }
    // One row of 8 MB: the top and the middle array fit a byte short of it.
    MemoryFigures one_row = storage_cost(1, 1, 1000000, 3, 0);
    EXPECT_EQ(arrays_within(1, 1, 1000000, MemoryFigures{one_row.resident - 1, UINT64_MAX}), 2u);
    // A stream, a file whose size is not known, that declares 1000 x 1000 x
    // 1000 in 64 MB: the top, the first middle array and its first row fit,
    // but nowhere near all rows of 8000 bytes.
    uint64_t within =
        arrays_within(1000, 1000, 1000, MemoryFigures{uint64_t(64) << 20, UINT64_MAX});
    EXPECT_GE(within, 3u);
    EXPECT_LE(within, (uint64_t(64) << 20) / 8000 + 2);
    EXPECT_TRUE(memory_fits(MemoryFigures{10, 10}, MemoryFigures{10, 10}));
    EXPECT_FALSE(memory_fits(MemoryFigures{11, 10}, MemoryFigures{10, 10}));
    EXPECT_FALSE(memory_fits(MemoryFigures{10, 11}, MemoryFigures{10, 10}));
}
