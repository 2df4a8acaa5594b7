// What glibc's malloc spends: a block takes its size and 8 bytes rounded up
// to 16, 32 at the least, and the heap a thirty-second of that again.  The
// 8 bytes are the chunk's size word, so a row of one double takes 32; the
// thirty-second covers the heap grown ahead of the chunks, and the
// rounding to whole pages of a block of 128 KiB and more, which gets a
// mapping of its own.
#include "tensor/allocator.h"

static const uint64_t granule = 16;
static const uint64_t chunk_header = 8;
static const uint64_t chunk_min = 32;
static const uint64_t heap_share = 32;

uint64_t system_heap_cost(uint64_t count, uint64_t size) {
    if (count == 0)
        return 0;
    if (size > allocator_array_max)
        return UINT64_MAX;
    // new[] asks malloc for one byte for an empty array.
    if (size == 0)
        size = 1;
    uint64_t block = (size + chunk_header + granule - 1) / granule * granule;
    if (block < chunk_min)
        block = chunk_min;
    return blocks_with_share(count, block, heap_share);
}
