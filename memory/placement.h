// Where the arena puts each array and how large its chunks are: the rules
// that the arena follows and that the estimate of a storage's cost follows
// again without taking any memory, so that the two cannot part.
#ifndef TENZOR_MEMORY_PLACEMENT_H
#define TENZOR_MEMORY_PLACEMENT_H

#include "platform/sanitizers.h"

#include <cstddef>
#include <cstdint>

// Chunks are a whole number of these: Windows' granularity of mappings,
// sixteen of Linux's pages.
constexpr uint64_t arena_granule = 64 * 1024;

// The first chunk of the arrays of one byte or more, and of those of no
// bytes, which have chunks of their own; later ones double.
constexpr uint64_t arena_first_chunk = 256 * 1024;

// The page the system fills at a time.
constexpr uint64_t arena_page = 4096;

// The largest array the arena serves, far beyond any machine: the
// arithmetic of its chunks and of its estimates cannot overflow below it.
constexpr uint64_t arena_array_max = uint64_t(1) << 48;

// Under AddressSanitizer each array has 16 bytes before it that no code
// may touch, so that a write past the end of the array before lands there
// and is reported; the arena keeps the array's size in them.  16 keeps the
// array aligned as without them.
constexpr uint64_t arena_redzone = address_sanitizer_watches ? 16 : 0;

// The bytes of address an array of no bytes takes, in chunks of its own
// that nothing ever writes: as many as align it for the pointers and
// doubles that the program's arrays hold.
constexpr uint64_t arena_empty_array_bytes = 8;

// Returns the bytes an array of size bytes, one or more, takes in the
// arena: size rounded up to a multiple of 8, and the redzone before it.
// The array is placed at a multiple of 16 when those bytes are a multiple
// of 16, and of 8 otherwise: as aligned as any object of its size may
// need, so that a row of one double takes 8 bytes.
constexpr uint64_t arena_array_bytes(uint64_t size) {
    return (size + 7) / 8 * 8 + arena_redzone;
}

// Returns the bytes that align an array that takes bytes in the arena
// (arena_array_bytes), placed offset bytes into its chunk; both are
// multiples of 8.
constexpr uint64_t arena_aligning_bytes(uint64_t offset, uint64_t bytes) {
    return bytes % 16 == 0 ? (16 - offset % 16) % 16 : 0;
}

// Returns the bytes of the chunk numbered index, from 0, of the arena's
// chunks of arrays of one byte or more (or of no bytes), for an array that
// takes request bytes and does not fit the last one, with expected bytes of
// arrays still to come (arena_expect; 0: none): twice the one before, up to
// arena_array_max, but no more than expected, nor less than the request,
// in whole granules.
constexpr uint64_t arena_chunk_bytes(uint64_t index, uint64_t request, uint64_t expected) {
    // arena_first_chunk << 30 is arena_array_max.
    uint64_t want = index < 30 ? arena_first_chunk << index : arena_array_max;
    if (expected > 0 && expected < want)
        want = expected;
    if (want < request)
        want = request;
    return (want + arena_granule - 1) / arena_granule * arena_granule;
}

#endif
