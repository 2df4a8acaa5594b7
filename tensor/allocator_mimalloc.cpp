// The program's small arrays come from mimalloc, an allocator made for many
// small blocks: it keeps the blocks of one size together in pages of their
// own, with no header on each, so a row of one double takes 8 bytes where
// glibc's malloc takes 32, and ten million of them come and go in a
// fraction of the time.  The larger arrays come from glibc's malloc, which
// fits them to within 16 bytes, where mimalloc's size classes, four to a
// doubling, may spend up to a quarter more: a row of 100 doubles would take
// 896 bytes, not 816.
//
// Debian's mimalloc library takes the names of malloc and free, and of the
// other forms of new and delete, in the whole process once it is linked in,
// so glibc's malloc and free are looked up in the C library itself.  Only
// the two forms of new[] and delete[] that the program's arrays use are
// defined here; the standard forms that are not end up in these or in
// mimalloc's.
#include "tensor/allocator.h"

#include <cstddef>
#include <dlfcn.h>
#include <mimalloc.h>
#include <new>

typedef void* (*MallocFunction)(size_t);
typedef void (*FreeFunction)(void*);

// glibc's own malloc and free, or null until looked up, and when the C
// library does not have them: mimalloc then serves every block.
static MallocFunction glibc_malloc = nullptr;
static FreeFunction glibc_free = nullptr;
static bool glibc_looked_up = false;

// Sets glibc_malloc and glibc_free to the C library's own, if it has both.
static void look_up_glibc() {
    glibc_looked_up = true;
    void* library = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr)
        return;
    void* found_malloc = dlsym(library, "malloc");
    void* found_free = dlsym(library, "free");
    if (found_malloc != nullptr && found_free != nullptr) {
        glibc_malloc = reinterpret_cast<MallocFunction>(found_malloc);
        glibc_free = reinterpret_cast<FreeFunction>(found_free);
    }
    // The C library stays loaded to the end of the process whatever is
    // done with the handle.
    dlclose(library);
}

// The largest block mimalloc serves: up to here its size classes never
// spend more than glibc's chunks do.
static const size_t small_block_max = 128;

// mimalloc's size classes up to small_block_max: 8 bytes, then the
// multiples of 16.
static const uint64_t smallest_class = 8;
static const uint64_t class_step = 16;
// The blocks' share of their pages' and segments' bookkeeping, a part of
// them: under 1 % as measured.
static const uint64_t bookkeeping_share = 32;

// Returns a block of size bytes from the allocator that fits it best, or
// nullptr when there is no memory for it.
void* operator new[](size_t size, const std::nothrow_t& /*unused*/) noexcept {
    if (!glibc_looked_up)
        look_up_glibc();
    if (size <= small_block_max || glibc_malloc == nullptr)
        return mi_malloc(size);
    return glibc_malloc(size);
}

// Gives the block back to the allocator it came from.  The throwing new[]
// stays mimalloc's, whose blocks this takes back as well.
// NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads)
void operator delete[](void* block) noexcept {
    if (mi_is_in_heap_region(block))
        mi_free(block);
    else if (block != nullptr && glibc_free != nullptr)
        glibc_free(block);
}

// Gives the block back as the unsized form does.
void operator delete[](void* block, size_t /*unused*/) noexcept {
    operator delete[](block);
}

uint64_t allocator_arrays_cost(uint64_t count, uint64_t size) {
    if (size > small_block_max)
        return system_heap_cost(count, size);
    if (count == 0)
        return 0;
    uint64_t block =
        size <= smallest_class ? smallest_class : (size + class_step - 1) / class_step * class_step;
    uint64_t blocks, cost;
    if (__builtin_mul_overflow(count, block, &blocks) ||
        __builtin_add_overflow(blocks, blocks / bookkeeping_share, &cost))
        return UINT64_MAX;
    return cost;
}
