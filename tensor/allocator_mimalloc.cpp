// The program's small arrays come from mimalloc, an allocator made for many
// small blocks: it keeps the blocks of one size together in pages of their
// own, with no header on each, so a row of one double takes 8 bytes where
// the C library's malloc takes 32 (glibc) or 48 (Wine), and ten million
// of them come and go in a fraction of the time.  The larger arrays come
// from the C library's malloc, which fits them to within 16 bytes, where
// mimalloc's size classes, four to a doubling, may spend up to a quarter
// more: a row of 100 doubles would take 896 bytes, not 816.
//
// mimalloc is linked in as a library of its own functions, which leaves
// malloc and free to the C library.  Only the two forms of new[] and
// delete[] that the program's arrays use are defined here; the other forms
// of new and delete stay the C++ library's.
#include "tensor/allocator.h"

#include <cstddef>
#include <cstdlib>
#include <mimalloc.h>
#include <new>

// The largest block mimalloc serves: up to here its size classes never
// spend more than the C library's blocks do.
static const size_t small_block_max = 128;

// The small blocks' share of their pages' headers and of the pages being
// filled, a part of them: under 1 % as measured.
static const uint64_t page_share = 64;

// Returns a block of size bytes from the allocator that fits it best, or
// nullptr when there is no memory for it.
void* operator new[](size_t size, const std::nothrow_t& /*unused*/) noexcept {
    if (size <= small_block_max) {
        void* block = mi_malloc(size);
        // delete[] knows mimalloc's blocks by the map mimalloc keeps of its
        // memory, which covers the first 20 TiB of addresses, where it asks
        // the system for it.  A block the system placed beyond goes back,
        // and malloc serves the array instead, so delete[] is never wrong.
        if (block == nullptr || mi_is_in_heap_region(block))
            return block;
        mi_free(block);
    }
    return std::malloc(size);
}

// Gives the block back to the allocator it came from: mimalloc knows the
// address ranges of its own, and new[] kept none of its blocks outside
// them.
// NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads)
void operator delete[](void* block) noexcept {
    if (mi_is_in_heap_region(block))
        mi_free(block);
    else
        std::free(block);
}

// Gives the block back as the unsized form does.
void operator delete[](void* block, size_t /*unused*/) noexcept {
    operator delete[](block);
}

// A small array takes what mimalloc's size class for it holds, and its
// pages a sixty-fourth of that more; a larger one what the C library
// spends on it.
uint64_t allocator_arrays_cost(uint64_t count, uint64_t size) {
    if (size > small_block_max)
        return system_heap_cost(count, size);
    if (count == 0)
        return 0;
    return blocks_with_share(count, mi_good_size(static_cast<size_t>(size)), page_share);
}
