// What glibc's malloc spends: a block takes its size and 8 bytes rounded up
// to 16, 32 at the least, and the heap a thirty-second of that again.  The
// 8 bytes are the chunk's size word, so a row of one double takes 32; the
// thirty-second covers the heap grown ahead of the chunks, and the
// rounding to whole pages of a block of 128 KiB and more, which gets a
// mapping of its own.
#include "tensor/allocator.h"

static const uint64_t chunk_header = 8;
static const uint64_t chunk_min = 32;
static const uint64_t heap_share = 32;

uint64_t system_heap_cost(uint64_t count, uint64_t size) {
    return heap_blocks_cost(count, size, chunk_header, chunk_min, heap_share);
}
