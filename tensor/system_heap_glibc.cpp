// What glibc's malloc spends on blocks: it keeps an 8-byte size before each
// chunk and rounds chunks up to 16 bytes, 32 at the least, so a row of one
// double takes 32; a chunk from mmap_threshold up is a mapping of its own.
#include "tensor/allocator.h"

static const uint64_t chunk_header = 8;
static const uint64_t chunk_alignment = 16;
static const uint64_t chunk_min = 32;
static const uint64_t mmap_threshold = 128 * 1024;
// A mapped chunk's two header words and its rounding to 16 bytes.
static const uint64_t mapping_overhead = 32;
static const uint64_t system_page = 4096;
// The heap's own memory beyond its chunks, a part of them: it grows 128 KiB
// ahead of them, and its first and last pages are partly its own, 160 KiB
// in all as measured, under a part in 500 of a storage of 80 MB.
static const uint64_t heap_share = 64;

// Returns value rounded up to a multiple of unit.
static uint64_t round_up(uint64_t value, uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

uint64_t system_heap_cost(uint64_t count, uint64_t size) {
    if (count == 0)
        return 0;
    if (size > allocator_array_max)
        return UINT64_MAX;
    // new[] asks malloc for one byte for an empty array.
    if (size == 0)
        size = 1;
    uint64_t chunk;
    if (size >= mmap_threshold)
        chunk = round_up(size + mapping_overhead, system_page);
    else
        chunk = round_up(size + chunk_header, chunk_alignment);
    if (chunk < chunk_min)
        chunk = chunk_min;
    uint64_t chunks, cost;
    if (__builtin_mul_overflow(count, chunk, &chunks) ||
        __builtin_add_overflow(chunks, chunks / heap_share, &cost))
        return UINT64_MAX;
    return cost;
}
