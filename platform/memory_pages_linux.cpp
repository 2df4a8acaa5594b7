// The pages of memory the arena maps, on Linux; also the fuzz platform's,
// which stands in for the rest of the platform.
#include "platform/platform.h"

#include <sys/mman.h>

// An anonymous mapping has no file, which mmap is told by -1; the mapping
// is the caller's to give back.
void* platform_map_memory(size_t size) {
    // cppcheck-suppress invalidFunctionArg
    void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // cppcheck-suppress memleak
    return start == MAP_FAILED ? nullptr : start;
}

void platform_unmap_memory(void* start, size_t size) {
    munmap(start, size);
}
