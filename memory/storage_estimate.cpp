#include "memory/storage_estimate.h"

#include "memory/placement.h"

uint64_t storage_arrays(int32_t m, int32_t n) {
    uint64_t um = static_cast<uint64_t>(m);
    return 1 + um + um * static_cast<uint64_t>(n);
}

// What the first arrays of a storage ask of the arena.
struct StorageArrays {
    uint64_t nonempty; // bytes of the arrays of one byte or more, with those that may align them
    uint64_t empties;  // arrays of no bytes
};

// Returns a + count * bytes, or UINT64_MAX when that passes 64 bits.
static uint64_t add_arrays(uint64_t a, uint64_t count, uint64_t bytes) {
    uint64_t product, sum;
    if (__builtin_mul_overflow(count, bytes, &product) || __builtin_add_overflow(a, product, &sum))
        return UINT64_MAX;
    return sum;
}

// Returns what the first arrays arrays of the storage of m x n x o ask of
// the arena.  Of the arrays that take bytes, only a middle array after the
// top array or after a row, and the first row after its middle array, can
// follow an array that leaves the arena off a multiple of 16: any other
// comes after one of its own size.
static StorageArrays first_storage_arrays(int32_t m, int32_t n, int32_t o, uint64_t arrays) {
    StorageArrays asked = {0, 0};
    if (arrays == 0)
        return asked;
    uint64_t um = static_cast<uint64_t>(m);
    uint64_t un = static_cast<uint64_t>(n);
    uint64_t uo = static_cast<uint64_t>(o);
    // After the top array, each middle array comes with its n rows.
    uint64_t block = 1 + un;
    uint64_t blocks = (arrays - 1) / block;
    uint64_t rest = (arrays - 1) % block;
    uint64_t middles = blocks + (rest > 0 ? 1 : 0);
    uint64_t rows = blocks * un + (rest > 0 ? rest - 1 : 0);
    uint64_t first_rows = blocks + (rest > 1 ? 1 : 0);

    uint64_t top_bytes = arena_array_bytes(um * sizeof(double*));
    uint64_t middle_bytes = arena_array_bytes(un * sizeof(double*));
    uint64_t row_bytes = arena_array_bytes(uo * sizeof(double));
    uint64_t aligning = 0;
    if (m > 0 && n > 0 && middle_bytes % 16 == 0) {
        if (top_bytes % 16 != 0 && middles > 0)
            aligning++;
        if (o > 0 && row_bytes % 16 != 0 && middles > 1)
            aligning += middles - 1;
    }
    if (n > 0 && o > 0 && row_bytes % 16 == 0 && middle_bytes % 16 != 0)
        aligning += first_rows;

    asked.nonempty = aligning * 8;
    if (m > 0)
        asked.nonempty = add_arrays(asked.nonempty, 1, top_bytes);
    else
        asked.empties++;
    if (n > 0)
        asked.nonempty = add_arrays(asked.nonempty, middles, middle_bytes);
    else
        asked.empties += middles;
    if (o > 0)
        asked.nonempty = add_arrays(asked.nonempty, rows, row_bytes);
    else
        asked.empties += rows;
    return asked;
}

uint64_t storage_arena_bytes(int32_t m, int32_t n, int32_t o, uint64_t arrays) {
    return first_storage_arrays(m, n, o, arrays).nonempty;
}

// The arena's placement of a storage's nonempty arrays, followed chunk by
// chunk as the arena takes its chunks (placement.h).
struct Placement {
    uint64_t expected; // what the arena expects, told before the first array
    uint64_t used;     // bytes of the chunks left, up to their last array
    uint64_t chunks;   // taken
    uint64_t chunk;    // bytes of the last chunk, 0 before the first
    uint64_t offset;   // bytes of it up to its last array
    uint64_t mapped;   // bytes of every chunk
    uint64_t resident; // pages of the chunks left that their arrays fill
};

static uint64_t whole_pages(uint64_t bytes) {
    return (bytes + arena_page - 1) / arena_page * arena_page;
}

static void take_chunk(Placement* p, uint64_t request) {
    p->used += p->offset;
    p->resident += whole_pages(p->offset);
    uint64_t expected = p->expected > p->used ? p->expected - p->used : 0;
    p->chunk = arena_chunk_bytes(p->chunks++, request, expected);
    p->mapped += p->chunk;
    p->offset = 0;
}

// Places count arrays of bytes bytes each, one after the other.
static void place_alike(Placement* p, uint64_t count, uint64_t bytes) {
    while (count > 0) {
        uint64_t aligning = arena_aligning_bytes(p->offset, bytes);
        uint64_t room = p->offset + aligning <= p->chunk ? p->chunk - p->offset - aligning : 0;
        uint64_t fit = room / bytes < count ? room / bytes : count;
        if (fit == 0) {
            take_chunk(p, bytes);
            continue;
        }
        p->offset += aligning + fit * bytes;
        count -= fit;
    }
}

// A storage's block: a middle array and its rows, of those that take bytes.
struct Block {
    uint64_t middle_bytes; // 0 when the middle array is empty
    uint64_t rows;         // that take bytes
    uint64_t row_bytes;
};

// Returns the bytes a block takes placed offset bytes into a chunk, the
// bytes that align its arrays included, and sets *after to the offset it
// ends at.
static uint64_t block_length(const Block* block, uint64_t offset, uint64_t* after) {
    uint64_t at = offset;
    if (block->middle_bytes > 0)
        at += arena_aligning_bytes(at, block->middle_bytes) + block->middle_bytes;
    if (block->rows > 0)
        at += arena_aligning_bytes(at, block->row_bytes) + block->rows * block->row_bytes;
    *after = at;
    return at - offset;
}

static void place_block(Placement* p, const Block* block) {
    if (block->middle_bytes > 0)
        place_alike(p, 1, block->middle_bytes);
    if (block->rows > 0)
        place_alike(p, block->rows, block->row_bytes);
}

// Places count blocks.  The bytes that align a block depend only on where
// in 16 bytes it starts, so that blocks repeat in runs of one or two
// blocks of the same length: as many runs as the last chunk holds are
// placed at once, the next block array by array.
static void place_blocks(Placement* p, const Block* block, uint64_t count) {
    if (block->middle_bytes == 0 && block->rows == 0)
        return;
    while (count > 0) {
        uint64_t second_offset, third_offset;
        uint64_t first = block_length(block, p->offset, &second_offset);
        uint64_t second = block_length(block, second_offset, &third_offset);
        uint64_t run_blocks = 1, run = first;
        if ((second_offset - p->offset) % 16 != 0) {
            run_blocks = 2;
            run = first + second;
        }
        // A block that starts elsewhere in 16 bytes than the next does
        // leads into a run only after it.
        bool repeats = (third_offset - p->offset) % 16 == 0;
        uint64_t room = p->chunk - p->offset;
        uint64_t runs = repeats && run > 0 ? room / run : 0;
        if (runs > count / run_blocks)
            runs = count / run_blocks;
        p->offset += runs * run;
        count -= runs * run_blocks;
        if (count > 0) {
            place_block(p, block);
            count--;
        }
    }
}

MemoryFigures storage_cost(int32_t m, int32_t n, int32_t o, uint64_t arrays, uint64_t unwritten) {
    const MemoryFigures beyond = {UINT64_MAX, UINT64_MAX};
    StorageArrays asked = first_storage_arrays(m, n, o, arrays);
    if (asked.nonempty > arena_array_max || asked.empties > arena_array_max)
        return beyond;
    Placement p = {asked.nonempty, 0, 0, 0, 0, 0, 0};
    uint64_t un = static_cast<uint64_t>(n);
    if (arrays > 0 && m > 0)
        place_alike(&p, 1, arena_array_bytes(static_cast<uint64_t>(m) * sizeof(double*)));
    if (arrays > 1) {
        Block block = {n > 0 ? arena_array_bytes(un * sizeof(double*)) : 0, o > 0 ? un : 0,
                       arena_array_bytes(static_cast<uint64_t>(o) * sizeof(double))};
        uint64_t blocks = (arrays - 1) / (1 + un);
        uint64_t rest = (arrays - 1) % (1 + un);
        if (blocks > 0)
            place_blocks(&p, &block, blocks);
        if (rest > 0) {
            block.rows = o > 0 ? rest - 1 : 0;
            place_block(&p, &block);
        }
    }
    MemoryFigures cost = {0, p.mapped};
    if (p.chunks > 0) {
        // The pages the arrays fill, up to the last array's unwritten end,
        // a page-table entry of 8 bytes for each, and two more table pages
        // where a chunk begins and ends.
        uint64_t written = p.offset > unwritten ? p.offset - unwritten : 0;
        uint64_t filled = p.resident + whole_pages(written);
        cost.resident = filled + filled / (arena_page / 8) + 2 * p.chunks * arena_page;
    }
    // Empty arrays fill their chunks one after the other, none expected.
    for (uint64_t k = 0, held = 0; held < asked.empties; k++) {
        uint64_t chunk = arena_chunk_bytes(k, arena_empty_array_bytes, 0);
        held += chunk / arena_empty_array_bytes;
        cost.mapped += chunk;
    }
    return cost;
}

bool memory_fits(MemoryFigures cost, MemoryFigures available) {
    return cost.resident != UINT64_MAX && cost.mapped != UINT64_MAX &&
           cost.resident <= available.resident && cost.mapped <= available.mapped;
}

// The question whether the first arrays of a storage fit a limit, which
// holds for its first arrays and for none after them.
typedef bool (*ArraysFit)(int32_t m, int32_t n, int32_t o, uint64_t arrays, const void* limit);

// Returns the most arrays of the storage of m x n x o for which fits
// holds.
static uint64_t most_arrays(int32_t m, int32_t n, int32_t o, ArraysFit fits, const void* limit) {
    uint64_t all = storage_arrays(m, n);
    if (fits(m, n, o, all, limit))
        return all;
    uint64_t low = 0, high = all;
    while (high - low > 1) {
        uint64_t middle = low + (high - low) / 2;
        if (fits(m, n, o, middle, limit))
            low = middle;
        else
            high = middle;
    }
    return fits(m, n, o, low, limit) ? low : 0;
}

// Returns whether the cost of the first arrays fits the MemoryFigures at
// limit.
static bool cost_fits(int32_t m, int32_t n, int32_t o, uint64_t arrays, const void* limit) {
    return memory_fits(storage_cost(m, n, o, arrays, 0), *static_cast<const MemoryFigures*>(limit));
}

// Returns whether the first arrays take no more than the bytes at limit in
// the arena.
static bool bytes_fit(int32_t m, int32_t n, int32_t o, uint64_t arrays, const void* limit) {
    return storage_arena_bytes(m, n, o, arrays) <= *static_cast<const uint64_t*>(limit);
}

uint64_t arrays_within(int32_t m, int32_t n, int32_t o, MemoryFigures available) {
    return most_arrays(m, n, o, cost_fits, &available);
}

uint64_t arrays_within_bytes(int32_t m, int32_t n, int32_t o, uint64_t bytes) {
    return most_arrays(m, n, o, bytes_fit, &bytes);
}
