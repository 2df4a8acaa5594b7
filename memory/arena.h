// The arena that serves the program's arrays.  Every array takes its place
// right after the one before it, in chunks of memory mapped from the
// system, and all the chunks go back to the system together once the last
// array is given back.  The tensor's storage is a great many small arrays
// that all come in one pass and all go in another: packed one after the
// other they take no header each, come and go with a few additions, and
// leave the system a few mappings to give back instead of ten million
// blocks.  placement.h has the rules of where each array goes.
//
// A plan, the bytes of the arrays about to come, keeps the chunk that
// would reach past them to what they need.  Arrays of no bytes take a few
// bytes of address each in chunks of their own, which nothing ever writes,
// so that each has an address of its own, aligned as a new[] of any of the
// program's arrays must be, and costs the system no page.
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

// The most chunks the arena holds at once: as each chunk of a kind is at
// least twice the one before, arrays of arena_array_max bytes in all fill
// fewer than half of them.
constexpr size_t arena_chunks_max = 96;

struct ArenaChunk {
    char* start;
    size_t size;
    bool empty_arrays; // holds arrays of no bytes, which have no redzone
};

// Where the next array of one kind goes: [next, limit) is what is left of
// the kind's last chunk.
struct ArenaFront {
    char* chunk_start; // of the kind's last chunk
    char* next;
    char* limit;
    uint32_t chunks_taken; // of this kind since the arena was last empty
};

struct Arena {
    ArenaChunk chunks[arena_chunks_max]; // every chunk held, in the order taken
    size_t chunk_count;
    ArenaFront filled;      // arrays of one byte or more
    ArenaFront empty;       // arrays of no bytes
    ArenaChunk released_in; // the chunk of the array given back last, or none
    uint64_t arrays;        // handed out and not yet given back
    // The plan: planned bytes to come from plan_mark in the filled front
    // on, of which planned_used went into chunks the arena has left since.
    uint64_t planned;
    uint64_t planned_used;
    char* plan_mark;
    uint64_t fill_ahead;       // bytes to fill ahead at the start of the next chunk
    uint64_t fill_array_bytes; // of each array to come, for which they are filled
};

// The arena of the program's new[] and delete[] (arena_operators.cpp),
// where the build takes the arrays from it.
extern Arena program_arena;

// Returns the start of a new array of size bytes, or nullptr when size is
// above arena_array_max, the system refuses the chunk it needs, or the
// arena holds arena_chunks_max chunks: arena_allocate's way where the last
// chunk cannot hold the array, or it has no bytes.
void* arena_allocate_slow(Arena* arena, size_t size);

// Returns where the redzone before the array at start keeps the array's
// size: an address the arena computes, which the array does not reach.
inline size_t* arena_redzone_of(void* start) {
    return reinterpret_cast<size_t*>(reinterpret_cast<uintptr_t>(start) - arena_redzone);
}

// Hands out the size bytes at start, whose redzone keeps their size.
inline void arena_mark_handed_out(char* start, size_t size) {
    if (address_sanitizer_watches) {
        size_t* redzone = arena_redzone_of(start);
        allow_bytes(redzone, sizeof(size_t));
        *redzone = size;
        forbid_bytes(redzone, arena_redzone);
        allow_bytes(start, size);
    }
}

// Returns what arena_allocate_slow returns; most arrays fit the last
// chunk, which takes a few instructions.
inline void* arena_allocate(Arena* arena, size_t size) {
    uintptr_t next = reinterpret_cast<uintptr_t>(arena->filled.next) + arena_redzone;
    uintptr_t limit = reinterpret_cast<uintptr_t>(arena->filled.limit);
    uintptr_t bytes = (size + 7) & ~uintptr_t(7);
    // 15 to align to 16, 7 to align to 8; a chunk ends at a multiple of 16.
    uintptr_t mask = 15 - (bytes & 8);
    uintptr_t start = (next + mask) & ~mask;
    // Also false for no bytes, no chunk yet, and a size that wraps around.
    if (bytes - 1 < limit - start && (arena_redzone == 0 || start <= limit)) {
        arena->filled.next = reinterpret_cast<char*>(start + bytes);
        arena->arrays++;
        arena_mark_handed_out(reinterpret_cast<char*>(start), size);
        return reinterpret_cast<void*>(start);
    }
    return arena_allocate_slow(arena, size);
}

// Returns whether array lies in chunk.
inline bool arena_chunk_holds(const ArenaChunk* chunk, const void* array) {
    uintptr_t at = reinterpret_cast<uintptr_t>(array);
    uintptr_t start = reinterpret_cast<uintptr_t>(chunk->start);
    return at - start < chunk->size;
}

// Takes back the bytes of array, of chunk, which the sanitizer reports
// touched from now on.
inline void arena_mark_taken_back(const ArenaChunk* chunk, char* array) {
    if (address_sanitizer_watches && !chunk->empty_arrays) {
        size_t* redzone = arena_redzone_of(array);
        allow_bytes(redzone, sizeof(size_t));
        forbid_bytes(redzone, arena_redzone + *redzone);
    }
}

// Returns what arena_release returns, where array does not lie in the
// chunk of the array given back last, or it is the last array.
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

// Returns whether array lies in the last chunk the arena took for arrays
// of one byte or more.
bool arena_last_chunk_holds(const Arena* arena, const void* array);

// Keeps the arena's next chunks to what arrays of bytes in all need (as
// arena_array_bytes counts them, with the bytes that align them): the
// chunk that would reach past them is cut to them.  An empty arena forgets
// its plan.
void arena_plan(Arena* arena, uint64_t bytes);

// Has the pages of bytes of the arena's arrays of one byte or more, from
// from on (nullptr: from where the next array goes), filled ahead of their
// first writes (page_filler.h): in the last chunk now, as far as the arrays
// to come fit it, each taking array_bytes (arena_array_bytes), and the
// rest at the start of the next chunk once that is taken.  Fills nothing
// where from lies in no chunk of the arena but that last one.
void arena_fill_ahead(Arena* arena, const char* from, uint64_t bytes, uint64_t array_bytes);

// Returns the bytes of all the chunks the arena holds.
uint64_t arena_mapped_bytes(const Arena* arena);

#endif
