#include "memory/arena.h"

#include "memory/page_filler.h"
#include "platform/platform.h"

#include <cstring>

Arena program_arena;

// Returns true with a new chunk for an array that takes request bytes made
// the last chunk of cursor, or false when the system refuses it or the
// arena holds all the chunks it can.  Nothing of it is handed out yet.
static bool take_chunk(Arena* arena, ArenaCursor* cursor, uint64_t request, uint64_t expected) {
    if (arena->chunk_count == arena_chunks_max)
        return false;
    uint64_t size = arena_chunk_bytes(cursor->chunks_taken, request, expected);
    char* start = static_cast<char*>(platform_map_memory(static_cast<size_t>(size)));
    if (start == nullptr)
        return false;
    forbid_bytes(start, static_cast<size_t>(size));
    arena->chunks[arena->chunk_count++] =
        ArenaChunk{start, static_cast<size_t>(size), cursor == &arena->empty};
    cursor->chunk_start = start;
    cursor->next = start;
    cursor->limit = start + size;
    cursor->chunks_taken++;
    return true;
}

// Returns the bytes of nonempty arrays still expected, counting as used
// what the last chunk took of them: that chunk is being left.
static uint64_t leave_nonempty_chunk(Arena* arena) {
    arena->expected_used += static_cast<uint64_t>(arena->nonempty.next - arena->expected_from);
    return arena->expected > arena->expected_used ? arena->expected - arena->expected_used : 0;
}

// Returns the bytes of bytes that lie past what the last chunk of nonempty
// arrays holds of the arrays to come, each taking array_bytes, after having
// the pages of the rest filled ahead from from on.  The end of a chunk
// where no whole array fits is never written, and is not filled.
static uint64_t fill_ahead_in_chunk(const ArenaCursor* cursor, const char* from, uint64_t bytes,
                                    uint64_t array_bytes) {
    uint64_t taken = static_cast<uint64_t>(cursor->next - from);
    uint64_t left = static_cast<uint64_t>(cursor->limit - cursor->next);
    uint64_t usable = taken + (array_bytes > 0 ? left - left % array_bytes : left);
    uint64_t here = bytes < usable ? bytes : usable;
    fill_pages_ahead(const_cast<char*>(from), static_cast<size_t>(here));
    return bytes - here;
}

// Returns the start of a nonempty array of size bytes in a new chunk, or
// nullptr when there is none for it.
static void* allocate_in_new_chunk(Arena* arena, uint64_t size) {
    uint64_t bytes = arena_array_bytes(size);
    uint64_t expected = leave_nonempty_chunk(arena);
    if (!take_chunk(arena, &arena->nonempty, bytes, expected))
        return nullptr;
    arena->fill_ahead = fill_ahead_in_chunk(&arena->nonempty, arena->nonempty.next,
                                            arena->fill_ahead, arena->fill_array_bytes);
    // A chunk starts at a multiple of its granule, which aligns any array.
    char* array = arena->nonempty.next + arena_redzone;
    arena->expected_from = arena->nonempty.next;
    arena->nonempty.next += bytes;
    arena_mark_handed_out(array, static_cast<size_t>(size));
    return array;
}

// Returns the start of a new array of no bytes, arena_empty_array_bytes
// of address of its own, or nullptr when there is no chunk for it.
static void* allocate_empty(Arena* arena) {
    ArenaCursor* cursor = &arena->empty;
    if (cursor->next == cursor->limit && !take_chunk(arena, cursor, arena_empty_array_bytes, 0))
        return nullptr;
    char* array = cursor->next;
    cursor->next += arena_empty_array_bytes;
    return array;
}

__attribute__((noinline)) void* arena_allocate_slow(Arena* arena, size_t size) {
    if (size > arena_array_max)
        return nullptr;
    void* array = size == 0 ? allocate_empty(arena) : allocate_in_new_chunk(arena, size);
    if (array != nullptr)
        arena->arrays++;
    return array;
}

// Gives every chunk back to the system and starts the arena afresh.
static void release_chunks(Arena* arena) {
    stop_filling_pages();
    for (size_t c = 0; c < arena->chunk_count; c++) {
        // The sanitizer's marks would outlive the mapping, on memory that
        // the system may hand out again to anyone.
        allow_bytes(arena->chunks[c].start, arena->chunks[c].size);
        platform_unmap_memory(arena->chunks[c].start, arena->chunks[c].size);
    }
    memset(arena, 0, sizeof *arena);
}

__attribute__((noinline)) bool arena_release_slow(Arena* arena, void* array) {
    size_t chunk = 0;
    while (chunk < arena->chunk_count && !arena_chunk_holds(&arena->chunks[chunk], array))
        chunk++;
    if (chunk == arena->chunk_count)
        return false;
    arena->released_in = arena->chunks[chunk];
    arena_mark_taken_back(&arena->released_in, static_cast<char*>(array));
    if (--arena->arrays == 0)
        release_chunks(arena);
    return true;
}

bool arena_last_chunk_holds(const Arena* arena, const void* array) {
    const char* at = static_cast<const char*>(array);
    return at >= arena->nonempty.chunk_start && at < arena->nonempty.limit;
}

void arena_expect(Arena* arena, uint64_t bytes) {
    arena->expected = bytes;
    arena->expected_used = 0;
    arena->expected_from = arena->nonempty.next;
}

void arena_fill_ahead(Arena* arena, const char* from, uint64_t bytes, uint64_t array_bytes) {
    if (from == nullptr)
        from = arena->nonempty.next;
    else if (!arena_last_chunk_holds(arena, from) || from > arena->nonempty.next)
        bytes = 0;
    arena->fill_array_bytes = array_bytes;
    arena->fill_ahead = fill_ahead_in_chunk(&arena->nonempty, from, bytes, array_bytes);
}

uint64_t arena_mapped_bytes(const Arena* arena) {
    uint64_t bytes = 0;
    for (size_t c = 0; c < arena->chunk_count; c++)
        bytes += arena->chunks[c].size;
    return bytes;
}
