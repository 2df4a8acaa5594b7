// The pages filled ahead of the arrays' first writes, by the worker thread
// and by the arena in its chunks, seen in the pages of the memory that the
// system holds (tests/limits/process_memory.h).  The waits are generous:
// only a worker that does nothing takes them whole.
#include "memory/arena.h"
#include "memory/page_filler.h"
#include "platform/platform.h"
#include "tests/limits/process_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

static const uint64_t mib = 1024 * 1024;

// Returns whether the system holds at least bytes of the size bytes at
// start within a generous time.
static bool held_soon(const void* start, size_t size, uint64_t bytes) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (resident_bytes_in(start, size) < bytes) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The pages come without a write, and every byte the main thread writes
// meanwhile, into the pages being filled too, stays as written: the main
// thread writes the second half, from its end back, while the worker fills
// the whole from its start.
TEST(FillAhead, FindsThePagesAndKeepsWhatTheMainThreadWrites) {
    const size_t size = 64 * mib;
    char* start = static_cast<char*>(platform_map_memory(size));
    ASSERT_NE(start, nullptr);
    fill_pages_ahead(start + 100, size - 200);
    EXPECT_TRUE(held_soon(start, size / 2, size / 2));
    // Writes to the first byte of every page, which a worker that touches a
    // page by a byte of its own may touch too, and to one elsewhere.
    for (size_t page = size; page > size / 2;) {
        page -= 4096;
        start[page] = static_cast<char>(page / 4096 % 251 + 1);
        start[page + 1000] = 'x';
    }
    EXPECT_TRUE(held_soon(start, size, size));
    stop_filling_pages();
    size_t wrong = 0;
    for (size_t page = 0; page < size; page += 4096) {
        bool written = page >= size / 2;
        char first = written ? static_cast<char>(page / 4096 % 251 + 1) : 0;
        wrong += start[page] != first || start[page + 1000] != (written ? 'x' : 0) ||
                 start[page + 2000] != 0;
    }
    EXPECT_EQ(wrong, 0u) << "pages whose bytes changed";
    platform_unmap_memory(start, size);
}

// Once stopped, nothing more is filled, so that the memory can be given
// back; the next range starts the worker again.
TEST(FillAhead, StopsAndStartsAgain) {
    const size_t size = 32 * mib;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        char* start = static_cast<char*>(platform_map_memory(size));
        ASSERT_NE(start, nullptr);
        fill_pages_ahead(start, size / 2);
        fill_pages_ahead(start + size / 2, size / 2);
        stop_filling_pages();
        uint64_t held = resident_bytes_in(start, size);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(resident_bytes_in(start, size), held) << "pages filled after the stop";
        platform_unmap_memory(start, size);

        start = static_cast<char*>(platform_map_memory(size));
        ASSERT_NE(start, nullptr);
        fill_pages_ahead(start, size);
        EXPECT_TRUE(held_soon(start, size, size));
        stop_filling_pages();
        platform_unmap_memory(start, size);
    }
}

// The arena fills what it is told ahead from its next array on, and what
// lies past its last chunk in the next one once that is taken; less than
// the least worth filling is left to the writes.
TEST(FillAhead, ArenaFillsAheadFromItsNextArrayIntoItsNextChunk) {
    const size_t k = 1024;
    Arena arena = {};
    arena_expect(&arena, 64 * mib);
    // Rows that fill the chunks of 256 KiB, 512 KiB and 1 MiB, and a row
    // of one double that starts the chunk of 2 MiB.
    std::vector<void*> arrays;
    for (size_t size :
         {256 * k - arena_redzone, 512 * k - arena_redzone, 1024 * k - arena_redzone, size_t{8}})
        arrays.push_back(arena_allocate(&arena, size));
    ASSERT_EQ(arena.chunk_count, 4u);
    const ArenaChunk last = arena.chunks[3];
    ASSERT_EQ(last.size, 2 * mib);
    arena_fill_ahead(&arena, nullptr, fill_ahead_min / 2, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The page of the row, where the arena keeps its size under
    // AddressSanitizer, and no other.
    EXPECT_LE(resident_bytes_in(last.start, last.size), 4 * k) << "filled less than the least";

    // The rest of the chunk of 2 MiB is filled now, and 2 MiB and a page
    // more in the chunk of 4 MiB that the next row of 2 MiB takes.
    arena_fill_ahead(&arena, nullptr, 4 * mib, 0);
    EXPECT_TRUE(held_soon(last.start, last.size, last.size));
    arrays.push_back(arena_allocate(&arena, 2 * mib - arena_redzone));
    ASSERT_EQ(arena.chunk_count, 5u);
    const ArenaChunk next = arena.chunks[4];
    ASSERT_EQ(next.size, 4 * mib);
    EXPECT_TRUE(held_soon(next.start, next.size, 2 * mib + 4 * k));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(resident_bytes_in(next.start, next.size), 2 * mib + 4 * k)
        << "filled past what was told";
    for (void* array : arrays)
        EXPECT_TRUE(arena_release(&arena, array));
    EXPECT_EQ(arena.chunk_count, 0u);
}
