// What the C runtime's malloc spends, which takes its blocks from the
// process heap of Windows, or of Wine where the Windows build is tested: a
// block takes at most its size and 16 bytes rounded up to 16, 48 at the
// least, and the heap an eighth of that again.  The 16 bytes are the
// block header of Windows' heap (Wine's is 8, but none of its blocks is
// below 48 bytes, which a row of one double takes); the eighth covers the
// coarser rounding of Windows' low-fragmentation heap, at most an eighth,
// the whole pages of the largest blocks, and the memory the heap commits
// ahead of them.
#include "tensor/allocator.h"

static const uint64_t block_header = 16;
static const uint64_t block_min = 48;
static const uint64_t heap_share = 8;

uint64_t system_heap_cost(uint64_t count, uint64_t size) {
    return heap_blocks_cost(count, size, block_header, block_min, heap_share);
}
