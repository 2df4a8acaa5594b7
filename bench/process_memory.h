// The memory the benchmarks' own process holds, one file per platform
// (process_memory_linux.cpp, process_memory_windows.cpp).
#ifndef TENZOR_BENCH_PROCESS_MEMORY_H
#define TENZOR_BENCH_PROCESS_MEMORY_H

#include <cstdint>

// Returns the bytes of memory the process holds now, as the system counts
// what it must keep for it, or 0 when the system does not say.
uint64_t process_memory_bytes();

#endif
