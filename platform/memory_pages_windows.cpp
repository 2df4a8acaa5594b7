// The pages of memory the arena maps, on Windows: committed at once, as
// the system counts them against its commit limit.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

void* platform_map_memory(size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void platform_unmap_memory(void* start, size_t /*size*/) {
    VirtualFree(start, 0, MEM_RELEASE);
}

// Windows has no call that fills committed pages ahead without touching
// them, so their first writes find them.
void platform_fill_pages_ahead(void* /*start*/, size_t /*size*/) {}

void platform_stop_filling_pages() {}
