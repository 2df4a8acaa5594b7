// On Linux: the resident set and the address space, from /proc/self/statm.
#include "tests/limits/process_memory.h"

#include <cstdio>
#include <unistd.h>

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

uint64_t process_mapped_bytes() {
    return statm_bytes(0);
}
