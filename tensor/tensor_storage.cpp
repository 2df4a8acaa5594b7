#include "tensor/tensor_storage.h"

#include "tensor/tensor_size.h"

#include <new>

// The most storage between two weighings, and the least: the system
// counts memory in pages, and a weighing reads a few of its files.
static const uint64_t weighing_step_max = uint64_t(32) << 20;
static const uint64_t weighing_step_min = uint64_t(256) << 10;

// The weighing of the storage against the memory the process can get.
struct Weighing {
    MemoryQuery available;
    int32_t m, n, o;
    bool stream;          // a stream's storage may stop short of the whole
    uint64_t all;         // arrays of the whole storage
    uint64_t allowed;     // arrays the load may ask for
    uint64_t mapped_room; // what the process could map before the load
    uint64_t step;        // bytes of the plan between two weighings, at most
    uint64_t stop;        // the array before which to weigh again, at most allowed
};

// Returns a + b, or UINT64_MAX on overflow.
static uint64_t saturated_sum(uint64_t a, uint64_t b) {
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Returns true with w->allowed, the arena's plan and w->stop set from what
// the system tells now, asked arrays having been obtained; false when the
// rest of a file's storage, or a stream's next array, no longer fits.
// The memory the process may fill is what others take from too, so it is
// weighed each time; what it may map is its own, weighed once before the
// first array.  The nearer the storage comes to what is left, the sooner
// it is weighed again, so that runs that grow at once do not all pass the
// limit between two weighings.
__attribute__((noinline)) static bool weigh(Weighing* w, uint64_t asked) {
    MemoryFigures room = w->available();
    if (asked == 0)
        w->mapped_room = room.mapped;
    MemoryFigures held = storage_cost(w->m, w->n, w->o, asked);
    MemoryFigures budget = {saturated_sum(room.resident, held.resident), w->mapped_room};
    uint64_t allowed = arrays_within(w->m, w->n, w->o, budget);
    if (allowed <= asked || (!w->stream && allowed < w->all))
        return false;
    w->allowed = allowed;
    uint64_t planned = storage_plan_bytes(w->m, w->n, w->o, asked);
    arena_plan(&program_arena, storage_plan_bytes(w->m, w->n, w->o, allowed) - planned);

    uint64_t slack = budget.resident - storage_cost(w->m, w->n, w->o, allowed).resident;
    uint64_t gap = slack / 4 > weighing_step_min ? slack / 4 : weighing_step_min;
    if (gap > w->step)
        gap = w->step;
    uint64_t next = arrays_planned_within(w->m, w->n, w->o, saturated_sum(planned, gap));
    w->stop = next <= asked ? asked + 1 : next < allowed ? next : allowed;
    // What the arrays up to the next weighing fill, which this one allowed.
    arena_fill_ahead(&program_arena, storage_plan_bytes(w->m, w->n, w->o, w->stop) - planned);
    return true;
}

// Returns whether the load may ask for the array numbered asked, from 0,
// weighing the storage again first where that is due.
static inline bool may_ask(Weighing* w, uint64_t asked) {
    return asked < w->stop || weigh(w, asked);
}

// Returns load_ok with the o elements of row read from reader, or
// load_input_fault with *fault telling why one is missing.
static LoadStatus read_row(InputReader* reader, double* row, int32_t o, InputFault* fault) {
    for (int32_t k = 0; k < o; k++)
        if (!read_element(reader, &row[k], fault))
            return load_input_fault;
    return load_ok;
}

// Returns whether a file of file_size bytes, of which the reader has read
// past the dimensions, is too short for the elements of m x n x o.
static bool file_too_short(uint64_t file_size, const InputReader* reader, int32_t m, int32_t n,
                           int32_t o) {
    uint64_t left = input_characters_left(reader, file_size);
    return left != UINT64_MAX && !file_can_hold(element_count(m, n, o), left);
}

LoadStatus load_tensor(InputReader* reader, int32_t m, int32_t n, int32_t o, InputSize size,
                       MemoryQuery available, Tensor* T, StorageExtent* extent, InputFault* fault) {
    *T = nullptr;
    *extent = StorageExtent{0, 0};
    if (size.known && file_too_short(size.bytes, reader, m, n, o)) {
        find_short_file_fault(reader, element_count(m, n, o), fault);
        return load_input_fault;
    }
    Weighing w = {available, m, n, o, !size.known, storage_arrays(m, n), 0, 0, 0, 0};
    uint64_t need = storage_cost(m, n, o, w.all).resident;
    w.step = need / 16 < weighing_step_max ? need / 16 : weighing_step_max;

    uint64_t asked = 0;
    if (!may_ask(&w, asked++))
        return load_no_memory;
    Tensor top = new (std::nothrow) double**[static_cast<size_t>(m)];
    if (top == nullptr)
        return load_no_memory;
    *T = top;
    for (int32_t i = 0; i < m; i++) {
        if (!may_ask(&w, asked++))
            return load_no_memory;
        double** middle = new (std::nothrow) double*[static_cast<size_t>(n)];
        if (middle == nullptr)
            return load_no_memory;
        top[i] = middle;
        *extent = StorageExtent{i + 1, 0};
        for (int32_t j = 0; j < n; j++) {
            if (!may_ask(&w, asked++))
                return load_no_memory;
            middle[j] = new (std::nothrow) double[static_cast<size_t>(o)];
            if (middle[j] == nullptr)
                return load_no_memory;
            extent->last_rows = j + 1;
            if (read_row(reader, middle[j], o, fault) != load_ok)
                return load_input_fault;
        }
    }
    return load_ok;
}

void release_tensor(Tensor T, int32_t n, StorageExtent extent) {
    for (int32_t i = 0; i < extent.middles; i++) {
        int32_t rows = i + 1 < extent.middles ? n : extent.last_rows;
        for (int32_t j = 0; j < rows; j++)
            delete[] T[i][j];
        delete[] T[i];
    }
    delete[] T;
}
