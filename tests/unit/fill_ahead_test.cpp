// The pages filled ahead of the arrays' first writes, by the worker thread
// and by the arena in its chunks, seen in the memory the process holds as
// the system counts it (tests/limits/process_memory.h): the resident set on
// Linux, the working set on Windows.  The waits are generous: only a
// worker that does nothing takes them whole.
#include "memory/arena.h"
#include "memory/page_filler.h"
#include "platform/platform.h"
#include "tests/limits/process_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

static const uint64_t mib = 1024 * 1024;

// Returns whether the process holds at least bytes more than it held at
// before within a generous time.
static bool grown_soon(uint64_t before, uint64_t bytes) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (process_resident_bytes() < before + bytes) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The pages come without a write, and every byte the main thread writes
// meanwhile, into the pages being filled too, stays as written.
TEST(FillAhead, FindsThePagesAndKeepsWhatTheMainThreadWrites) {
    const size_t size = 64 * mib;
    char* start = static_cast<char*>(platform_map_memory(size));
    ASSERT_NE(start, nullptr);
    uint64_t before = process_resident_bytes();
    fill_pages_ahead(start + 100, size - 200);
    // Writes to the first byte of every page, which a filler that touches
    // a page by a byte of its own may touch too, and to one elsewhere.
    for (size_t page = 0; page < size; page += 4096) {
        start[page] = static_cast<char>(page / 4096 % 251 + 1);
        start[page + 1000] = 'x';
    }
    EXPECT_TRUE(grown_soon(before, size - mib));
    stop_filling_pages();
    size_t wrong = 0;
    for (size_t page = 0; page < size; page += 4096)
        wrong += start[page] != static_cast<char>(page / 4096 % 251 + 1) ||
                 start[page + 1000] != 'x' || start[page + 2000] != 0;
    EXPECT_EQ(wrong, 0u) << "pages whose bytes changed";
    platform_unmap_memory(start, size);
}

// The pages grow ahead of any write, and once stopped nothing more is
// filled, so that the memory can be given back; the next range starts the
// worker again.
TEST(FillAhead, FillsAheadOfTheWritesAndStops) {
    const size_t size = 32 * mib;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        char* start = static_cast<char*>(platform_map_memory(size));
        ASSERT_NE(start, nullptr);
        uint64_t before = process_resident_bytes();
        fill_pages_ahead(start, size);
        EXPECT_TRUE(grown_soon(before, size - mib));
        stop_filling_pages();
        platform_unmap_memory(start, size);

        start = static_cast<char*>(platform_map_memory(size));
        ASSERT_NE(start, nullptr);
        fill_pages_ahead(start, size / 2);
        fill_pages_ahead(start + size / 2, size / 2);
        stop_filling_pages();
        uint64_t held = process_resident_bytes();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(process_resident_bytes(), held + mib / 4) << "pages filled after the stop";
        platform_unmap_memory(start, size);
    }
}

// The arena fills what it is told ahead from its next array on, and what
// lies past its last chunk in the next one once that is taken; less than
// the least worth filling is left to the writes.
TEST(FillAhead, ArenaFillsAheadFromItsNextArrayIntoItsNextChunk) {
    const size_t k = 1024;
    Arena arena = {};
    arena_plan(&arena, 64 * mib);
    // Rows that fill the chunks of 256 KiB, 512 KiB and 1 MiB, and a row
    // of one double that starts the chunk of 2 MiB.
    std::vector<void*> arrays;
    for (size_t size :
         {256 * k - arena_redzone, 512 * k - arena_redzone, 1024 * k - arena_redzone, size_t{8}})
        arrays.push_back(arena_allocate(&arena, size));
    ASSERT_EQ(arena.chunk_count, 4u);
    ASSERT_EQ(arena.chunks[3].size, 2 * mib);
    uint64_t before = process_resident_bytes();
    arena_fill_ahead(&arena, nullptr, fill_ahead_min / 2, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(process_resident_bytes(), before + fill_ahead_min / 4)
        << "filled less than the least";

    // The rest of the chunk of 2 MiB is filled now, and 2 MiB more in the
    // chunk of 4 MiB that the next row of 2 MiB takes.
    before = process_resident_bytes();
    arena_fill_ahead(&arena, nullptr, 4 * mib, 0);
    EXPECT_TRUE(grown_soon(before, 2 * mib - 64 * k));
    arrays.push_back(arena_allocate(&arena, 2 * mib - arena_redzone));
    ASSERT_EQ(arena.chunk_count, 5u);
    ASSERT_EQ(arena.chunks[4].size, 4 * mib);
    EXPECT_TRUE(grown_soon(before, 4 * mib - 64 * k));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(process_resident_bytes(), before + 5 * mib) << "filled past what was told";
    for (void* array : arrays)
        EXPECT_TRUE(arena_release(&arena, array));
    EXPECT_EQ(arena.chunk_count, 0u);
}
