// The checks of a storage against the memory, driven as a load drives
// them, by loads that share one made-up memory figure: each on a thread of
// its own with an arena of its own, taking no memory.
#include "memory/arena.h"
#include "memory/storage_budget.h"
#include "memory/storage_estimate.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// The loads of the test and what the made-up figure tells them: room for
// every storage at their first check, which takes nothing yet; at the
// second, which each of them reaches holding part of its storage and which
// waits for all of them to reach it, room for none of their rests, for as
// long as all of them hold their storage; and room for all again once one
// has given up.
static const int loads = 3;
static std::atomic<int> loads_holding(0);
static std::atomic<int> loads_at_second_check(0);
static thread_local int checks = 0;

static MemoryFigures made_up_available() {
    if (++checks == 2) {
        loads_at_second_check++;
        while (loads_at_second_check.load() < loads)
            std::this_thread::yield();
    }
    bool crowded = checks >= 2 && loads_holding.load() == loads;
    return MemoryFigures{crowded ? 0 : UINT64_MAX, UINT64_MAX};
}

// Returns whether a load of m x n x o went through every array and every
// row as the load does, its checks answered by made_up_available.
static bool load_through(int32_t m, int32_t n, int32_t o) {
    Arena arena = {};
    StorageBudget budget;
    budget_init(&budget, m, n, o, true, made_up_available, MemoryFigures{0, 0});
    budget.arena = &arena;
    uint64_t all = storage_arrays(m, n);
    std::vector<double> row(static_cast<size_t>(o));
    for (uint64_t index = 0; index < all; index++) {
        if (!budget_allows_array(&budget, index))
            return false;
        bool is_row = index > 0 && (index - 1) % (uint64_t(n) + 1) != 0;
        for (int32_t k = 0; is_row && k < o;) {
            k = budget_row_end(&budget, o);
            if (k < o && !budget_check_in_row(&budget, index + 1, row.data(), k))
                return false;
        }
    }
    return true;
}

// Loads that all learn at the same check that their rest no longer fits do
// not all give up: one gives up first, after a random wait of at most
// about a second, and the others go on in the room it leaves.
TEST(StorageBudget, OneOfTheLoadsThatFindTheMemoryShortAtOnceGoesOn) {
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        loads_holding = loads;
        loads_at_second_check = 0;
        std::atomic<int> finished(0);
        std::vector<uint64_t> given_up_after;
        std::vector<std::thread> threads;
        std::atomic<uint64_t> slowest(0);
        for (int l = 0; l < loads; l++)
            threads.emplace_back([&] {
                checks = 0;
                uint64_t started = platform_milliseconds();
                // Rows of 128 KiB, 8 MiB in all: checked more than 16 times.
                if (load_through(1, 64, 16384))
                    finished++;
                else
                    loads_holding--;
                uint64_t took = platform_milliseconds() - started;
                uint64_t seen = slowest.load();
                while (took > seen && !slowest.compare_exchange_weak(seen, took)) {
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_GE(finished.load(), 1) << "every load gave up";
        EXPECT_LT(finished.load(), loads) << "no load was told its rest does not fit";
        EXPECT_LT(slowest.load(), 5000u) << "a load waited for more than a second or so";
    }
}
