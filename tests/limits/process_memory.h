// The memory the process holds, as the system counts it, one file per
// platform (process_memory_linux.cpp, process_memory_windows.cpp).
#ifndef TENZOR_TESTS_LIMITS_PROCESS_MEMORY_H
#define TENZOR_TESTS_LIMITS_PROCESS_MEMORY_H

#include <cstdint>

// Returns the bytes of memory the process fills now, or 0 when the system
// does not say.
uint64_t process_resident_bytes();

// Returns the bytes of the process's private memory that it fills now, or
// 0 when the system does not say.  Neither system keeps a peak of it: its
// value before the process gives anything back is its peak so far.
uint64_t process_private_bytes();

// Returns the bytes the process has mapped now, as its limits count them,
// or 0 when the system does not say.
uint64_t process_mapped_bytes();

#endif
