// The arena that serves the program's arrays.  Every array takes its place
// right after the one before it, in chunks of memory mapped from the
// system, and all the chunks go back to the system together once the last
// array is given back.  The tensor's storage is a great many small arrays
// that all come in one pass and all go in another: packed one after the
// other they take no header each, come and go with a few additions, and
// leave the system a few mappings to give back instead of ten million
// blocks.  placement.h has the rules of where each array goes.
//
// The arrays of one byte or more (the nonempty arrays) and those of no
// bytes (the empty ones) fill chunks of their own.  An empty array takes a
// few bytes of address, which nothing ever writes, so that each has an
// address of its own, aligned as a new[] of any of the program's arrays
// must be, and costs the system no page.  load_tensor may tell the arena
// the bytes of the nonempty arrays it is about to ask for (arena_expect):
// the chunk that would reach past them is then cut to what they need.
//
// Under AddressSanitizer the arena tells the sanitizer which bytes it has
// handed out: a read or a write past the end of an array, before its
// start or after it was given back is reported where it happens.
#ifndef TENZOR_MEMORY_ARENA_H
#define TENZOR_MEMORY_ARENA_H

#include "memory/placement.h"
#include "platform/sanitizers.h"

#include <cstddef>
#include <cstdint>

// The most chunks the arena holds at once: as each chunk of the nonempty
// or of the empty arrays is at least twice the one before, arrays of
// arena_array_max bytes in all fill fewer than half of them.
constexpr size_t arena_chunks_max = 96;

struct ArenaChunk {
    char* start;
    size_t size;
    bool empty_arrays; // holds arrays of no bytes, which have no redzone
};

// Where the next nonempty array, or the next empty one, goes: [next,
// limit) is what is left of the last chunk of such arrays.
struct ArenaCursor {
    char* chunk_start; // of that last chunk
    char* next;
    char* limit;
    uint32_t chunks_taken; // for such arrays since the arena was last empty
};

struct Arena {
    ArenaChunk chunks[arena_chunks_max]; // every chunk held, in the order taken
    size_t chunk_count;
    ArenaCursor nonempty;   // arrays of one byte or more
    ArenaCursor empty;      // arrays of no bytes
    ArenaChunk released_in; // the chunk of the array given back last, or none
    uint64_t arrays;        // handed out and not yet given back
    // The bytes of nonempty arrays to come from expected_from on, as
    // arena_expect was told, of which expected_used went into chunks the
    // arena has left since.
    uint64_t expected;
    uint64_t expected_used;
    char* expected_from;
    uint64_t fill_ahead;       // bytes to fill ahead at the start of the next chunk
    uint64_t fill_array_bytes; // of each array to come, for which they are filled
};

// The arena of the program's new[] and delete[] (arena_operators.cpp),
// where the build takes the arrays from it.
extern Arena program_arena;

// Returns the start of a new array of size bytes, or nullptr when size is
// above arena_array_max, the system refuses the chunk it needs, or the
// arena holds arena_chunks_max chunks: arena_allocate's slow path, for an
// array that the last chunk cannot hold or that has no bytes.
void* arena_allocate_slow(Arena* arena, size_t size);

// Returns where the redzone before the array at start keeps the array's
// size: an address the arena computes, which the array does not reach.
inline size_t* arena_redzone_of(void* start) {
    return reinterpret_cast<size_t*>(reinterpret_cast<uintptr_t>(start) - arena_redzone);
}

// Tells AddressSanitizer that the size bytes at start are handed out, and
// keeps their size in the redzone before them.
inline void arena_mark_handed_out(char* start, size_t size) {
    if (address_sanitizer_watches) {
        size_t* redzone = arena_redzone_of(start);
        allow_bytes(redzone, sizeof(size_t));
        *redzone = size;
        forbid_bytes(redzone, arena_redzone);
        allow_bytes(start, size);
    }
}

// Returns what arena_allocate_slow returns, in a few instructions where
// the array fits the last chunk, as most do.
inline void* arena_allocate(Arena* arena, size_t size) {
    uintptr_t next = reinterpret_cast<uintptr_t>(arena->nonempty.next) + arena_redzone;
    uintptr_t limit = reinterpret_cast<uintptr_t>(arena->nonempty.limit);
    uintptr_t bytes = (size + 7) & ~uintptr_t(7);
    // 15 to align to 16, 7 to align to 8; a chunk ends at a multiple of 16.
    uintptr_t mask = 15 - (bytes & 8);
    uintptr_t start = (next + mask) & ~mask;
    // Also false for no bytes, no chunk yet, and a size that wraps around.
    if (bytes - 1 < limit - start && (arena_redzone == 0 || start <= limit)) {
        arena->nonempty.next = reinterpret_cast<char*>(start + bytes);
        arena->arrays++;
        arena_mark_handed_out(reinterpret_cast<char*>(start), size);
        return reinterpret_cast<void*>(start);
    }
    return arena_allocate_slow(arena, size);
}

inline bool arena_chunk_holds(const ArenaChunk* chunk, const void* array) {
    uintptr_t at = reinterpret_cast<uintptr_t>(array);
    uintptr_t start = reinterpret_cast<uintptr_t>(chunk->start);
    return at - start < chunk->size;
}

// Tells AddressSanitizer to report every touch of array, of chunk, from
// now on.
inline void arena_mark_taken_back(const ArenaChunk* chunk, char* array) {
    if (address_sanitizer_watches && !chunk->empty_arrays) {
        size_t* redzone = arena_redzone_of(array);
        allow_bytes(redzone, sizeof(size_t));
        forbid_bytes(redzone, arena_redzone + *redzone);
    }
}

// Returns what arena_release returns: its slow path, for an array outside
// the chunk of the array given back last, or for the last array.
bool arena_release_slow(Arena* arena, void* array);

// Returns true after taking back array, which arena_allocate returned;
// once it was the last array the arena held, every chunk has gone back to
// the system.  Returns false, taking nothing back, when array lies in no
// chunk of the arena.
inline bool arena_release(Arena* arena, void* array) {
    // Arrays are mostly given back in the order they were taken, so the
    // chunk of the last one given back is the first to look in.
    if (arena_chunk_holds(&arena->released_in, array) && arena->arrays > 1) {
        arena_mark_taken_back(&arena->released_in, static_cast<char*>(array));
        arena->arrays--;
        return true;
    }
    return arena_release_slow(arena, array);
}

// Returns whether array lies in the last chunk of the nonempty arrays.
bool arena_last_chunk_holds(const Arena* arena, const void* array);

// Tells the arena that its next nonempty arrays take bytes in all (as
// arena_array_bytes counts them, with the bytes that align them), so that
// the chunk that would reach past them is cut to them.  An empty arena
// forgets what it was told.
void arena_expect(Arena* arena, uint64_t bytes);

// Has the pages of bytes of the arena's nonempty arrays, from from on
// (nullptr: from where the next array goes), filled ahead of their first
// writes (page_filler.h): in the last chunk now, as far as the arrays to
// come fit it, each taking array_bytes (arena_array_bytes), and the rest
// at the start of the next chunk once that is taken.  Fills nothing where
// from lies in no chunk of the arena but that last one.
void arena_fill_ahead(Arena* arena, const char* from, uint64_t bytes, uint64_t array_bytes);

uint64_t arena_mapped_bytes(const Arena* arena);

#endif
