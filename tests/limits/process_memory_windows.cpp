// On Windows: the working set, the part of it in the process's private
// memory and in a mapping, and the private memory committed, which the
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

// Returns the bytes of the count pages from first that the working set
// holds, where shared says whether those that other processes share
// count; UINT64_MAX when the system does not say.  The system is asked a
// batch at a time.
static uint64_t working_set_in(const char* first, size_t count, bool shared) {
    static PSAPI_WORKING_SET_EX_INFORMATION pages[4096];
    const size_t page = 4096;
    uint64_t held = 0;
    for (size_t done = 0; done < count;) {
        size_t batch = count - done < 4096 ? count - done : 4096;
        for (size_t p = 0; p < batch; p++)
            pages[p].VirtualAddress = const_cast<char*>(first + (done + p) * page);
        if (!QueryWorkingSetEx(GetCurrentProcess(), pages,
                               static_cast<DWORD>(batch * sizeof pages[0])))
            return UINT64_MAX;
        for (size_t p = 0; p < batch; p++)
            if (pages[p].VirtualAttributes.Valid && (shared || !pages[p].VirtualAttributes.Shared))
                held += page;
        done += batch;
    }
    return held;
}

// The pages of the working set that no other process shares: those of the
// process's own memory and of its program's data, not those of the
// system's libraries, which under Wine grow as more of Wine's own code
// runs.
uint64_t process_private_bytes() {
    uint64_t held = 0;
    const char* address = nullptr;
    MEMORY_BASIC_INFORMATION region;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        const char* start = static_cast<const char*>(region.BaseAddress);
        if (region.State == MEM_COMMIT) {
            uint64_t here = working_set_in(start, region.RegionSize / 4096, false);
            if (here == UINT64_MAX)
                return 0;
            held += here;
        }
        address = start + region.RegionSize;
    }
    return held;
}

uint64_t resident_bytes_in(const void* start, size_t size) {
    uint64_t held = working_set_in(static_cast<const char*>(start), (size + 4095) / 4096, true);
    return held == UINT64_MAX ? 0 : held;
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
