// The allocator that serves the program's arrays, as the build chose it
// (cmake/allocator.cmake): one allocator_*.cpp file of this folder routes
// new[] and delete[] where it has to and tells what arrays cost there, and
// one system_heap_*.cpp file knows the C library's malloc of the platform.
// A tensor's storage is weighed with them against the machine's memory
// before any of it is taken.
#ifndef TENZOR_TENSOR_ALLOCATOR_H
#define TENZOR_TENSOR_ALLOCATOR_H

#include <cstdint>

// The largest array whose cost is told, far beyond any machine; the
// arithmetic of one array's cost cannot overflow below it.
constexpr uint64_t allocator_array_max = uint64_t(1) << 48;

// Returns the bytes of memory count arrays of size bytes each take once
// they have been allocated and filled, with their share of the
// allocator's bookkeeping and of the heap it grows ahead of them, reckoned
// a little high: 0 for no arrays, UINT64_MAX when size is above
// allocator_array_max or the cost passes 64 bits.
uint64_t allocator_arrays_cost(uint64_t count, uint64_t size);

// Returns what allocator_arrays_cost returns, for blocks from the C
// library's malloc.
uint64_t system_heap_cost(uint64_t count, uint64_t size);

#endif
