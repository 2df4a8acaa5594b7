// On Windows: the working set, and the private memory committed, which the
// commit limit and a job's limits count.
#include "tests/limits/process_memory.h"

#include <windows.h>

#include <psapi.h>

uint64_t process_resident_bytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<uint64_t>(counters.WorkingSetSize);
}

// The regions of the address space are walked rather than the process's
// counters asked, which Wine leaves at 0.
uint64_t process_mapped_bytes() {
    uint64_t committed = 0;
    const char* address = nullptr;
    MEMORY_BASIC_INFORMATION region;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
        address = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return committed;
}
