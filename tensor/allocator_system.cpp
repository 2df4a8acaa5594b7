// The program's arrays come from the C library's malloc, through the
// standard new[] and delete[].
#include "tensor/allocator.h"

uint64_t allocator_arrays_cost(uint64_t count, uint64_t size) {
    return system_heap_cost(count, size);
}
