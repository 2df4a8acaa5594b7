// The pages filled ahead of the arrays' first writes, by the platform on
// a thread of its own and by the arena in its chunks: on Linux, where the
// system fills pages ahead and mincore tells which pages it holds.
#include "arena/arena.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <vector>

static const size_t page = 4096;

// Returns how many of the pages of the size bytes at start the system
// holds, or SIZE_MAX when it does not say.
static size_t pages_held(const void* start, size_t size) {
    std::vector<unsigned char> held((size + page - 1) / page);
    if (mincore(const_cast<void*>(start), size, held.data()) != 0)
        return SIZE_MAX;
    size_t count = 0;
    for (unsigned char h : held)
        count += h & 1;
    return count;
}

// Returns whether every page of the size bytes at start is held within a
// generous time, which only a filler that does nothing takes whole.
static bool all_held_soon(const void* start, size_t size) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pages_held(start, size) != (size + page - 1) / page) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The pages are found without a write, and what was written before stays.
TEST(FillAhead, FindsThePagesAndKeepsWhatIsThere) {
    const size_t size = 8 << 20;
    char* start = static_cast<char*>(platform_map_memory(size));
    ASSERT_NE(start, nullptr);
    start[0] = 'a';
    start[size / 2 + 17] = 'b';
    EXPECT_EQ(pages_held(start, size), 2u);
    platform_fill_pages_ahead(start + 100, size - 200);
    EXPECT_TRUE(all_held_soon(start, size));
    platform_stop_filling_pages();
    EXPECT_EQ(start[0], 'a');
    EXPECT_EQ(start[size / 2 + 17], 'b');
    EXPECT_EQ(start[1], 0);
    EXPECT_EQ(start[size - 1], 0);
    platform_unmap_memory(start, size);
}

// Once stopped, nothing more is filled, so that the memory can be
// unmapped; the next ranges start the filler again.
TEST(FillAhead, StopsAtOnceAndStartsAgain) {
    const size_t size = 256 << 20;
    int cut_short = 0;
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        char* start = static_cast<char*>(platform_map_memory(size));
        ASSERT_NE(start, nullptr);
        platform_fill_pages_ahead(start, size / 2);
        platform_fill_pages_ahead(start + size / 2, size / 2);
        platform_stop_filling_pages();
        size_t held = pages_held(start, size);
        cut_short += held < size / page ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(pages_held(start, size), held) << "pages filled after the stop";
        platform_unmap_memory(start, size);
    }
    EXPECT_GT(cut_short, 0) << "the filler did all before each stop";
    const size_t small = 2 << 20;
    char* start = static_cast<char*>(platform_map_memory(small));
    ASSERT_NE(start, nullptr);
    platform_fill_pages_ahead(start, small);
    EXPECT_TRUE(all_held_soon(start, small));
    platform_stop_filling_pages();
    platform_unmap_memory(start, small);
}

// The arena fills what it is told ahead from its next array on, and what
// lies past its last chunk in the next one once that is taken; a little
// is left to the writes.
TEST(FillAhead, ArenaFillsAheadFromItsNextArrayIntoItsNextChunk) {
    const size_t k = 1024;
    Arena arena = {};
    arena_plan(&arena, 64 * k * k);
    // Rows that fill the chunks of 256 KiB, 512 KiB and 1 MiB, and a row
    // of one double that starts the chunk of 2 MiB.
    std::vector<void*> arrays;
    for (size_t size : {256 * k, 512 * k, 1024 * k, size_t{8}})
        arrays.push_back(arena_allocate(&arena, size));
    ASSERT_EQ(arena.chunk_count, 4u);
    const ArenaChunk* last = &arena.chunks[3];
    ASSERT_EQ(last->size, 2048 * k);
    arena_fill_ahead(&arena, arena_fill_ahead_min / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pages_held(last->start, last->size), 0u) << "filled less than the least";

    // The rest of the chunk is filled now, and 2 MiB and 8 bytes more in
    // the chunk of 4 MiB that the next row of 2 MiB takes.
    arena_fill_ahead(&arena, 4096 * k);
    EXPECT_TRUE(all_held_soon(last->start, last->size));
    arrays.push_back(arena_allocate(&arena, 2048 * k));
    ASSERT_EQ(arena.chunk_count, 5u);
    const ArenaChunk* next = &arena.chunks[4];
    ASSERT_EQ(next->size, 4096 * k);
    EXPECT_TRUE(all_held_soon(next->start, 2048 * k + 8));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pages_held(next->start, next->size), 2048 * k / page + 1);
    for (void* array : arrays)
        EXPECT_TRUE(arena_release(&arena, array));
    EXPECT_EQ(arena.chunk_count, 0u);
}
