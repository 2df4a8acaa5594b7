// The arena that serves the program's arrays.  Every array takes its place
// right after the one before it, in chunks of memory mapped from the
// system, and all the chunks go back to the system together once the last
// array is given back.  The tensor's storage is a great many small arrays
// that all come in one pass and all go in another: packed one after the
// other they take no header each, come and go with a few additions, and
// leave the system a few mappings to give back instead of ten million
// blocks.
//
// The chunks grow geometrically, from arena_first_chunk on, each twice the
// last; an array too large for the next one gets a chunk sized to it.  A
// plan, the bytes of the arrays about to come, keeps the chunk that would
// reach past them to what they need.  Arrays of no bytes take a byte each
// in chunks of their own, which nothing ever writes, so that each has an
// address of its own and costs the system no page.
#ifndef TENZOR_ARENA_ARENA_H
#define TENZOR_ARENA_ARENA_H

#include <cstddef>
#include <cstdint>

// Memory in the two figures the system limits: the bytes that are filled,
// for which it must find pages, and the bytes that are mapped, which
// limits of the address space (Linux) or of the commit (Windows) count.
struct MemoryFigures {
    uint64_t resident;
    uint64_t mapped;
};

// Chunks are a whole number of these: Windows' granularity of mappings,
// sixteen of Linux's pages.
constexpr uint64_t arena_granule = 64 * 1024;

// The size of the first chunk of each kind, and the page the system fills.
constexpr uint64_t arena_first_chunk = 256 * 1024;
constexpr uint64_t arena_page = 4096;

// The largest array the arena serves, far beyond any machine: the
// arithmetic of its chunks and of its estimates cannot overflow below it.
constexpr uint64_t arena_array_max = uint64_t(1) << 48;

// The most chunks the arena holds at once: as each chunk of a kind is at
// least twice the one before, arrays of arena_array_max bytes in all fill
// fewer than half of them.
constexpr size_t arena_chunks_max = 96;

struct ArenaChunk {
    char* start;
    size_t size;
};

// Where the next array of one kind goes: [next, limit) is what is left of
// its last chunk.
struct ArenaStream {
    char* next;
    char* limit;
    uint32_t chunks_taken; // of this kind since the arena was last empty
};

struct Arena {
    ArenaChunk chunks[arena_chunks_max]; // every chunk held, in the order taken
    size_t chunk_count;
    ArenaStream filled;     // arrays of one byte or more
    ArenaStream empty;      // arrays of no bytes
    ArenaChunk released_in; // the chunk of the array given back last, or none
    uint64_t arrays;        // handed out and not yet given back
    // The plan: planned bytes to come from plan_mark in the filled stream
    // on, of which planned_used went into chunks the arena has left since.
    uint64_t planned;
    uint64_t planned_used;
    char* plan_mark;
    uint64_t fill_ahead; // bytes past the last chunk to fill ahead in the next
};

// The arena of the program's new[] and delete[] (arena_operators.cpp),
// where the build takes the arrays from it.
extern Arena program_arena;

// Returns the bytes an array of size bytes, one or more, takes in the
// arena: size rounded up to a multiple of 8.  It is placed at a multiple
// of 16 when that is a multiple of 16, and of 8 otherwise: as aligned as
// any object of its size may need, so that a row of one double takes 8
// bytes.
constexpr uint64_t arena_array_bytes(uint64_t size) {
    return (size + 7) / 8 * 8;
}

// Returns the bytes that align an array of bytes bytes placed offset bytes
// into its chunk, both multiples of 8.
constexpr uint64_t arena_aligning_bytes(uint64_t offset, uint64_t bytes) {
    return bytes % 16 == 0 ? (16 - offset % 16) % 16 : 0;
}

// Returns the start of a new array of size bytes, or nullptr when size is
// above arena_array_max, the system refuses the chunk it needs, or the
// arena holds arena_chunks_max chunks: arena_allocate where the last chunk
// cannot hold the array, or it has no bytes.
void* arena_allocate_elsewhere(Arena* arena, size_t size);

// Returns what arena_allocate_elsewhere returns; most arrays fit the last
// chunk, which takes a few instructions.
inline void* arena_allocate(Arena* arena, size_t size) {
    uintptr_t next = reinterpret_cast<uintptr_t>(arena->filled.next);
    uintptr_t limit = reinterpret_cast<uintptr_t>(arena->filled.limit);
    uintptr_t bytes = (size + 7) & ~uintptr_t(7);
    // 15 to align to 16, 7 to align to 8; a chunk ends at a multiple of 16.
    uintptr_t mask = 15 - (bytes & 8);
    uintptr_t start = (next + mask) & ~mask;
    // Also false for no bytes, no chunk yet, and a size that wraps around.
    if (bytes - 1 < limit - start) {
        arena->filled.next = reinterpret_cast<char*>(start + bytes);
        arena->arrays++;
        return reinterpret_cast<void*>(start);
    }
    return arena_allocate_elsewhere(arena, size);
}

// Returns whether array lies in chunk.
inline bool arena_chunk_holds(const ArenaChunk* chunk, const void* array) {
    uintptr_t at = reinterpret_cast<uintptr_t>(array);
    uintptr_t start = reinterpret_cast<uintptr_t>(chunk->start);
    return at - start < chunk->size;
}

// Returns what arena_release returns, where array does not lie in the
// chunk of the array given back last, or it is the last array.
bool arena_release_elsewhere(Arena* arena, void* array);

// Returns true after taking back array, which arena_allocate returned;
// once it was the last array the arena held, every chunk has gone back to
// the system.  Returns false, taking nothing back, when array lies in no
// chunk of the arena.
inline bool arena_release(Arena* arena, void* array) {
    // Arrays are mostly given back in the order they were taken, so the
    // chunk of the last one given back is the first to look in.
    if (arena_chunk_holds(&arena->released_in, array) && arena->arrays > 1) {
        arena->arrays--;
        return true;
    }
    return arena_release_elsewhere(arena, array);
}

// Keeps the arena's next chunks to what arrays of bytes in all need (as
// arena_array_bytes counts them, with the bytes that align them): the
// chunk that would reach past them is cut to them.  An empty arena forgets
// its plan.
void arena_plan(Arena* arena, uint64_t bytes);

// The fewest bytes worth filling ahead: fewer are left to their writes,
// which find the pages sooner than a thread could start.
constexpr uint64_t arena_fill_ahead_min = 1024 * 1024;

// Has the system fill the pages of the next bytes of arrays of one byte
// or more (as arena_plan counts them) ahead of the arrays, where it can,
// while they come: in the last chunk now, and what lies past it in the
// next chunk when that is taken.  Filling less than arena_fill_ahead_min
// is left to the arrays' first writes.
void arena_fill_ahead(Arena* arena, uint64_t bytes);

// Returns the bytes of all the chunks the arena holds.
uint64_t arena_mapped_bytes(const Arena* arena);

// Returns the bytes of the chunk the arena takes as the one numbered
// index, from 0, of its kind, for an array of request bytes that the last
// one cannot hold, with planned bytes left of the plan (0: none): the
// rule an estimate of the arena's chunks follows.
uint64_t arena_chunk_bytes(uint64_t index, uint64_t request, uint64_t planned);

#endif
