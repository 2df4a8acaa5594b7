// On Linux: the resident memory, from /proc/self/statm.
#include "bench/process_memory.h"

#include <cstdio>
#include <unistd.h>

uint64_t process_memory_bytes() {
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    unsigned long long size = 0, resident = 0;
    // The first field, the total size, is read only to reach the second, the resident count; fewer
    // than two matches make the result 0.
    int read = fscanf(statm, "%llu %llu", &size, &resident);
    fclose(statm);
    long page = sysconf(_SC_PAGESIZE);
    if (read != 2 || page <= 0)
        return 0;
    // statm counts in pages, so 300 resident pages of 4096 bytes give 1228800.
    return resident * static_cast<uint64_t>(page);
}
