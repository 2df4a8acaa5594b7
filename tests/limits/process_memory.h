// The memory the process holds, as the system counts it, one file per
// platform (process_memory_linux.cpp, process_memory_windows.cpp).
#ifndef TENZOR_TESTS_LIMITS_PROCESS_MEMORY_H
#define TENZOR_TESTS_LIMITS_PROCESS_MEMORY_H

#include <cstddef>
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

// Returns the bytes of the pages of the size bytes at start, which lie in
// one mapping and start at a page, that the system holds now, or 0 when it
// does not say.
uint64_t resident_bytes_in(const void* start, size_t size);

#endif
