// On Windows: the larger of the working set and the private memory
// committed, which the system must back whether it is touched or not.
#include "bench/process_memory.h"

#include <windows.h>

#include <psapi.h>

uint64_t process_memory_bytes() {
    PROCESS_MEMORY_COUNTERS_EX counters;
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return 0;
    SIZE_T larger = counters.WorkingSetSize > counters.PrivateUsage ? counters.WorkingSetSize
                                                                    : counters.PrivateUsage;
    return static_cast<uint64_t>(larger);
}
