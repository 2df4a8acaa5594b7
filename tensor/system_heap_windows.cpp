// What the C runtime's malloc spends on blocks, which it takes from the
// Windows process heap: on 64-bit Windows each heap block has a 16-byte
// header and is rounded up to 16 bytes, coarser where the
// low-fragmentation heap serves it, and Wine's heap, where the Windows
// build is tested, takes 48 bytes at the least; a block from
// virtual_alloc_threshold up is a region of its own.
#include "tensor/allocator.h"

static const uint64_t block_header = 16;
static const uint64_t block_min = 48;
static const uint64_t virtual_alloc_threshold = 508 * 1024;
// A region's header and its rounding.
static const uint64_t region_overhead = 64;
static const uint64_t system_page = 4096;
// The heap's own memory beyond its blocks, a part of them: it commits
// memory ahead of them.
static const uint64_t heap_share = 64;

// The low-fragmentation heap's rounding for blocks up to each size.
static const struct {
    uint64_t up_to, unit;
} granularities[] = {
    {256, 16}, {512, 32}, {1024, 64}, {2048, 128}, {4096, 256}, {8192, 512}, {16384, 1024},
};

// Returns value rounded up to a multiple of unit.
static uint64_t round_up(uint64_t value, uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// Returns what one block of size bytes, at most allocator_array_max,
// takes from the heap.
static uint64_t block_cost(uint64_t size) {
    // new[] asks malloc for one byte for an empty array.
    if (size == 0)
        size = 1;
    if (size >= virtual_alloc_threshold)
        return round_up(size + region_overhead, system_page);
    uint64_t block = size + block_header;
    if (block < block_min)
        block = block_min;
    for (const auto& granularity : granularities)
        if (block <= granularity.up_to)
            return round_up(block, granularity.unit);
    return round_up(block, 16);
}

uint64_t system_heap_cost(uint64_t count, uint64_t size) {
    if (count == 0)
        return 0;
    if (size > allocator_array_max)
        return UINT64_MAX;
    uint64_t blocks, cost;
    if (__builtin_mul_overflow(count, block_cost(size), &blocks) ||
        __builtin_add_overflow(blocks, blocks / heap_share, &cost))
        return UINT64_MAX;
    return cost;
}
