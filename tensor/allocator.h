// The allocator that serves the program's arrays, as the build chose it
// (cmake/allocator.cmake): one allocator_*.cpp file of this folder routes
// new[] and delete[] where it has to and tells what arrays cost there, and
// one system_heap_*.cpp file tells what the C library's malloc of the
// platform spends.  Each cost is one figure, a little high, that holds for
// every size; a tensor's storage is weighed with them against the
// memory the process can get before any of it is taken.
#ifndef TENZOR_TENSOR_ALLOCATOR_H
#define TENZOR_TENSOR_ALLOCATOR_H

#include <cstdint>

// The largest array whose cost is told, far beyond any machine; the
// arithmetic of one array's cost cannot overflow below it.
constexpr uint64_t allocator_array_max = uint64_t(1) << 48;

// What the allocators take for themselves with the first blocks, whatever
// the blocks: their first pages and the heap they grow ahead of them.
constexpr uint64_t allocator_own_memory = uint64_t(1) << 20;

// Returns the bytes of memory count arrays of size bytes each take once
// they have been allocated and filled, with their share of the
// allocator's bookkeeping, reckoned a little high: 0 for no arrays,
// UINT64_MAX when size is above allocator_array_max or the cost passes 64
// bits.
uint64_t allocator_arrays_cost(uint64_t count, uint64_t size);

// Returns what allocator_arrays_cost returns, for blocks from the C
// library's malloc.
uint64_t system_heap_cost(uint64_t count, uint64_t size);

// Returns the bytes of count blocks of block bytes each and a part in
// share of them more, or UINT64_MAX when that passes 64 bits.
inline uint64_t blocks_with_share(uint64_t count, uint64_t block, uint64_t share) {
    uint64_t blocks, cost;
    if (__builtin_mul_overflow(count, block, &blocks) ||
        __builtin_add_overflow(blocks, blocks / share, &cost))
        return UINT64_MAX;
    return cost;
}

// Returns what count blocks of size bytes each take from a C library's
// heap that puts header bytes before each block, rounds it up to 16 bytes
// and to no less than block_min, and spends a part in share of its blocks
// more on itself; 0 for no blocks, UINT64_MAX past 64 bits or
// allocator_array_max.
inline uint64_t heap_blocks_cost(uint64_t count, uint64_t size, uint64_t header, uint64_t block_min,
                                 uint64_t share) {
    const uint64_t granule = 16;
    if (count == 0)
        return 0;
    if (size > allocator_array_max)
        return UINT64_MAX;
    // new[] asks malloc for one byte for an empty array.
    if (size == 0)
        size = 1;
    uint64_t block = (size + header + granule - 1) / granule * granule;
    if (block < block_min)
        block = block_min;
    return blocks_with_share(count, block, share);
}

#endif
