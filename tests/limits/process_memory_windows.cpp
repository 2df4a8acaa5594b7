// On Windows: the working set, the part of it in the process's private
// memory, and the private memory committed, which the commit limit and a
// job's limits count.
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

// The pages of the working set that no other process shares, asked of the
// system a batch at a time: the pages of the process's own memory and of
// its program's data, not those of the system's libraries, which under
// Wine grow as more of Wine's own code runs.
uint64_t process_private_bytes() {
    static PSAPI_WORKING_SET_EX_INFORMATION pages[4096];
    const size_t page = 4096;
    uint64_t held = 0;
    const char* address = nullptr;
    MEMORY_BASIC_INFORMATION region;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        const char* start = static_cast<const char*>(region.BaseAddress);
        if (region.State == MEM_COMMIT) {
            for (size_t done = 0; done < region.RegionSize;) {
                size_t count = (region.RegionSize - done) / page;
                if (count > sizeof pages / sizeof pages[0])
                    count = sizeof pages / sizeof pages[0];
                for (size_t p = 0; p < count; p++)
                    pages[p].VirtualAddress = const_cast<char*>(start + done + p * page);
                if (!QueryWorkingSetEx(GetCurrentProcess(), pages,
                                       static_cast<DWORD>(count * sizeof pages[0])))
                    return 0;
                for (size_t p = 0; p < count; p++)
                    held += pages[p].VirtualAttributes.Valid && !pages[p].VirtualAttributes.Shared
                                ? page
                                : 0;
                done += count * page;
            }
        }
        address = start + region.RegionSize;
    }
    return held;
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
