// The differential fuzz target of the batches of elements: each input,
// exactly as long as the range they get, so that the address sanitizer
// catches any read past its end, is read in one batch by every version of
// the scanning routines this processor runs (SSE2, AVX2) as by the plain one,
// from the range's start, with the tokens' limit at its end and within it,
// and a capacity the input's last byte picks.  They must read as many
// elements, each up to the same byte and the same double bit for bit.
// The plain version reads one element after another, as
// text_routines_fuzz checks it in its turn.
#include "fuzz/fuzz_support.h"
#include "tensor/numtext/numtext.h"
#include "tests/support/numtext_versions.h"

#include <cstdint>

// The most elements a batch is asked for: past the reader's own batch, so
// that a wide version's window of tokens fills up and runs over.
static const size_t batch_capacity_max = 100;

// One batch: the range and its limit, the capacity, and what was read.
struct Batch {
    const char* first;
    const char* limit;
    const char* last;
    size_t capacity;
    size_t count;
    double values[batch_capacity_max];
    const char* ends[batch_capacity_max];
};

static void read_batch(const NumtextVersion* version, Batch* batch) {
    batch->count = version->scan->scan_elements(batch->first, batch->limit, batch->last,
                                                batch->values, batch->ends, batch->capacity);
}

// Checks that got, read by version, holds what expected holds; aborts on
// any difference.
static void check_batch(const NumtextVersion* version, const Batch* got, const Batch* expected,
                        const uint8_t* data, size_t size) {
    const char* first = got->first;
    if (got->count != expected->count)
        fuzz_fail(data, size, "%s scan_elements to %td: %zu elements; the plain one %zu",
                  version->name, got->limit - first, got->count, expected->count);
    for (size_t i = 0; i < got->count; i++)
        if (got->ends[i] != expected->ends[i] ||
            bits_of(got->values[i]) != bits_of(expected->values[i]))
            fuzz_fail(data, size,
                      "%s scan_elements to %td, element %zu: %a up to %td; the plain one %a up "
                      "to %td",
                      version->name, got->limit - first, i, got->values[i], got->ends[i] - first,
                      expected->values[i], expected->ends[i] - first);
}

// Returns 0 when every version reads data in batches as the plain one
// does; aborts on any difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_count_run();
    static Batch plain[2];
    static Batch got;
    const char* first = reinterpret_cast<const char*>(data);
    const char* limits[2] = {first + size, limit_within(data, size)};
    for (int l = 0; l < 2; l++) {
        plain[l].first = first;
        plain[l].limit = limits[l];
        plain[l].last = first + size;
        plain[l].capacity = size == 0 ? 1 : data[size - 1] % batch_capacity_max + 1;
        read_batch(plain_version(), &plain[l]);
    }
    for (const NumtextVersion* version : runnable_versions(false)) {
        for (int l = 0; l < 2; l++) {
            got.first = plain[l].first;
            got.limit = plain[l].limit;
            got.last = plain[l].last;
            got.capacity = plain[l].capacity;
            read_batch(version, &got);
            check_batch(version, &got, &plain[l], data, size);
        }
    }
    return 0;
}
