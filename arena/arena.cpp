#include "arena/arena.h"

#include "platform/platform.h"

#include <cstring>

Arena program_arena;

// The bytes of the chunk of its kind numbered index (from 0), doubling
// from arena_first_chunk up to arena_array_max.
static uint64_t geometric_chunk(uint64_t index) {
    const uint64_t doublings_max = 30; // arena_first_chunk << 30 == arena_array_max
    return index < doublings_max ? arena_first_chunk << index : arena_array_max;
}

// Returns size rounded up to a whole number of granules.
static uint64_t whole_granules(uint64_t size) {
    return (size + arena_granule - 1) / arena_granule * arena_granule;
}

uint64_t arena_chunk_bytes(uint64_t index, uint64_t request, uint64_t planned) {
    uint64_t want = geometric_chunk(index);
    if (planned > 0 && planned < want)
        want = planned;
    if (want < request)
        want = request;
    return whole_granules(want);
}

// Returns true with a new chunk for an array of request bytes made the
// last of stream, or false when the system refuses it or the arena holds
// all the chunks it can.
static bool take_chunk(Arena* arena, ArenaStream* stream, uint64_t request, uint64_t planned) {
    if (arena->chunk_count == arena_chunks_max)
        return false;
    uint64_t size = arena_chunk_bytes(stream->chunks_taken, request, planned);
    char* start = static_cast<char*>(platform_map_memory(static_cast<size_t>(size)));
    if (start == nullptr)
        return false;
    arena->chunks[arena->chunk_count++] = ArenaChunk{start, static_cast<size_t>(size)};
    stream->next = start;
    stream->limit = start + size;
    stream->chunks_taken++;
    return true;
}

// Returns the bytes still to come by the plan, and counts what the last
// chunk of filled arrays took of it as used: that chunk is being left.
static uint64_t leave_planned_chunk(Arena* arena) {
    arena->planned_used += static_cast<uint64_t>(arena->filled.next - arena->plan_mark);
    return arena->planned > arena->planned_used ? arena->planned - arena->planned_used : 0;
}

// Returns the bytes that lie past the last chunk of filled arrays, after
// having the pages of the rest of bytes filled ahead from its next array
// on.
static uint64_t fill_ahead_in_chunk(const ArenaStream* stream, uint64_t bytes) {
    uint64_t left = static_cast<uint64_t>(stream->limit - stream->next);
    uint64_t here = bytes < left ? bytes : left;
    if (here >= arena_fill_ahead_min)
        platform_fill_pages_ahead(stream->next, static_cast<size_t>(here));
    return bytes - here;
}

// Returns the start of an array of size bytes, one or more, in a new
// chunk of filled arrays, or nullptr when there is none for it.
static void* allocate_in_new_chunk(Arena* arena, uint64_t size) {
    uint64_t bytes = arena_array_bytes(size);
    uint64_t planned = leave_planned_chunk(arena);
    if (!take_chunk(arena, &arena->filled, bytes, planned))
        return nullptr;
    arena->fill_ahead = fill_ahead_in_chunk(&arena->filled, arena->fill_ahead);
    // A chunk starts at a multiple of its granule, which aligns any array.
    char* array = arena->filled.next;
    arena->filled.next += bytes;
    arena->plan_mark = array;
    return array;
}

// Returns the start of a new array of no bytes, one byte of its own, or
// nullptr when there is no chunk for it.
static void* allocate_empty(Arena* arena) {
    ArenaStream* stream = &arena->empty;
    if (stream->next == stream->limit && !take_chunk(arena, stream, 1, 0))
        return nullptr;
    return stream->next++;
}

__attribute__((noinline)) void* arena_allocate_elsewhere(Arena* arena, size_t size) {
    if (size > arena_array_max)
        return nullptr;
    void* array = size == 0 ? allocate_empty(arena) : allocate_in_new_chunk(arena, size);
    if (array != nullptr)
        arena->arrays++;
    return array;
}

// Gives every chunk back to the system and starts the arena afresh.
static void release_chunks(Arena* arena) {
    platform_stop_filling_pages();
    for (size_t c = 0; c < arena->chunk_count; c++)
        platform_unmap_memory(arena->chunks[c].start, arena->chunks[c].size);
    memset(arena, 0, sizeof *arena);
}

__attribute__((noinline)) bool arena_release_elsewhere(Arena* arena, void* array) {
    size_t chunk = 0;
    while (chunk < arena->chunk_count && !arena_chunk_holds(&arena->chunks[chunk], array))
        chunk++;
    if (chunk == arena->chunk_count)
        return false;
    arena->released_in = arena->chunks[chunk];
    if (--arena->arrays == 0)
        release_chunks(arena);
    return true;
}

void arena_plan(Arena* arena, uint64_t bytes) {
    arena->planned = bytes;
    arena->planned_used = 0;
    arena->plan_mark = arena->filled.next;
}

void arena_fill_ahead(Arena* arena, uint64_t bytes) {
    arena->fill_ahead = fill_ahead_in_chunk(&arena->filled, bytes);
}

uint64_t arena_mapped_bytes(const Arena* arena) {
    uint64_t bytes = 0;
    for (size_t c = 0; c < arena->chunk_count; c++)
        bytes += arena->chunks[c].size;
    return bytes;
}
