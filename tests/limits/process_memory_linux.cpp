// On Linux: the resident set and the address space, from /proc/self/statm,
// the anonymous part of the resident set, from /proc/self/status, and the
// pages of a mapping that the system holds, from mincore.
#include "tests/limits/process_memory.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// Returns the bytes of the field of /proc/self/statm, counted from 0, or 0.
static uint64_t statm_bytes(int field) {
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    unsigned long long pages[2] = {0, 0};
    int read = fscanf(statm, "%llu %llu", &pages[0], &pages[1]);
    fclose(statm);
    long page = sysconf(_SC_PAGESIZE);
    if (read != 2 || page <= 0)
        return 0;
    return pages[field] * static_cast<uint64_t>(page);
}

uint64_t process_resident_bytes() {
    return statm_bytes(1);
}

uint64_t process_private_bytes() {
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (fgets(line, sizeof line, status) != nullptr)
        if (strncmp(line, "RssAnon:", 8) == 0 && sscanf(line + 8, "%llu", &kib) != 1)
            kib = 0;
    fclose(status);
    return kib * 1024;
}

uint64_t process_mapped_bytes() {
    return statm_bytes(0);
}

uint64_t resident_bytes_in(const void* start, size_t size) {
    const size_t page = 4096;
    std::vector<unsigned char> held((size + page - 1) / page);
    if (mincore(const_cast<void*>(start), size, held.data()) != 0)
        return 0;
    uint64_t bytes = 0;
    for (unsigned char h : held)
        bytes += (h & 1) != 0 ? page : 0;
    return bytes;
}
