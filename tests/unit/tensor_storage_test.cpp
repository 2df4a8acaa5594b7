// The order in which the load asks for the storage's arrays and the release
// gives them back, and the checks of the storage against the memory,
// seen through this program's own new[] and delete[], which take the
// arrays from the program's arena as the program's do, record every one
// and can refuse one of them.  The test has a program of its own, as no
// other may replace them.
#include "memory/arena.h"
#include "memory/storage_estimate.h"
#include "platform/platform.h"
#include "tensor/tensor_size.h"
#include "tensor/tensor_storage.h"

#include <gtest/gtest.h>
#include <unistd.h> // getpid, which MinGW-w64 declares here too

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

struct StorageEvent {
    bool allocation;
    size_t size; // of an allocation
    void* block; // nullptr for an allocation refused
};

static const size_t event_capacity = 256;
static StorageEvent events[event_capacity];
static size_t event_count = 0;
static bool recording = false;
static size_t allocations_seen = 0;
static size_t refused_allocation = SIZE_MAX; // the index of the allocation to refuse
static uint64_t arrays_held = 0;             // taken and not given back, while recording
static void* last_block = nullptr;           // the last taken, while recording
static size_t last_size = 0;

// Keeps the event while recording, when there is room for it.
static void record(bool allocation, size_t size, void* block) {
    if (!recording || event_count == event_capacity)
        return;
    events[event_count++] = StorageEvent{allocation, size, block};
}

// Returns a block of size bytes from the program's arena, or nullptr for
// the allocation to refuse.
void* operator new[](size_t size, const std::nothrow_t& /*unused*/) noexcept {
    if (recording && allocations_seen++ == refused_allocation) {
        record(true, size, nullptr);
        return nullptr;
    }
    void* block = arena_allocate(&program_arena, size);
    record(true, size, block);
    if (recording && block != nullptr) {
        arrays_held++;
        last_block = block;
        last_size = size;
    }
    return block;
}

// Gives the block back; releases of nothing are not recorded, and a block
// of none of the arena's chunks is a failure.
// NOLINTNEXTLINE(misc-new-delete-overloads)
void operator delete[](void* block) noexcept {
    if (block == nullptr)
        return;
    record(false, 0, block);
    if (recording)
        arrays_held--;
    if (!arena_release(&program_arena, block))
        ADD_FAILURE() << "delete[] of a block the arena never gave";
}

// Gives the block back as the unsized form does.
void operator delete[](void* block, size_t /*unused*/) noexcept {
    operator delete[](block);
}

// Where the load stood when it asked for the memory, and when: the arrays
// it held, the last of them written but its last unwritten bytes, and the
// milliseconds of the platform's clock.
struct LoadPosition {
    uint64_t arrays;
    uint64_t unwritten;
    uint64_t at_ms;
};

// The memory the test's system has: limit in all, of which the storage
// takes what the estimate of its written part says, so that the room it
// tells shrinks as the storage is written; from call drop_at on it has
// limit_after instead.  Each call notes where the load stood then.
struct ScriptedMemory {
    int32_t m, n, o;
    uint64_t limit;
    size_t drop_at;
    uint64_t limit_after;
    std::vector<LoadPosition> calls;
};

static ScriptedMemory scripted;

// Returns where the load stands now.  The elements of the test's files are
// never 0, and a row is 0 until it is written, so that the row last taken
// is written as far as its first 0; the arrays of addresses count as
// written once taken, as the load counts them.
static LoadPosition load_position() {
    LoadPosition position = {arrays_held, 0, platform_milliseconds()};
    uint64_t index = arrays_held - 1;
    bool row = arrays_held > 0 && index > 0 && (index - 1) % (uint64_t(scripted.n) + 1) != 0;
    if (row) {
        const double* elements = static_cast<const double*>(last_block);
        size_t count = last_size / sizeof(double), written = 0;
        while (written < count && elements[written] != 0)
            written++;
        position.unwritten = (count - written) * sizeof(double);
    }
    return position;
}

// Returns what the scripted system has available now.
static MemoryFigures scripted_available() {
    uint64_t limit =
        scripted.calls.size() >= scripted.drop_at ? scripted.limit_after : scripted.limit;
    LoadPosition position = load_position();
    scripted.calls.push_back(position);
    uint64_t held =
        storage_cost(scripted.m, scripted.n, scripted.o, position.arrays, position.unwritten)
            .resident;
    MemoryFigures available = {limit > held ? limit - held : 0, UINT64_MAX};
    return available;
}

// Returns the bytes of the storage of m x n x o in the arena filled at
// position.
static uint64_t filled_at(int32_t m, int32_t n, int32_t o, LoadPosition position) {
    return storage_arena_bytes(m, n, o, position.arrays) - position.unwritten;
}

// Returns the resident bytes of the first arrays of m x n x o.
static uint64_t cost_of(int32_t m, int32_t n, int32_t o, uint64_t arrays) {
    return storage_cost(m, n, o, arrays, 0).resident;
}

static const uint64_t unlimited = UINT64_MAX;
static const size_t none = SIZE_MAX;

struct StorageCase {
    const char* name;
    int32_t m, n, o;
    const char* elements;    // the file's text after its dimensions
    bool stream;             // the file's size is not known
    uint64_t memory;         // what the scripted system has
    size_t refused;          // the index of the allocation refused, or none
    LoadStatus status;       // how the load ends
    const char* allocations; // the arrays asked for, in order: T, Ti, Tij
    const char* releases;    // the arrays given back, in order
};

static const char twelve[] = "1 2 3 4 5 6 7 8 9 10 11 12";

static const StorageCase storage_cases[] = {
    {"whole", 2, 3, 2, twelve, false, unlimited, none, load_ok, "T T0 T00 T01 T02 T1 T10 T11 T12",
     "T00 T01 T02 T0 T10 T11 T12 T1 T"},
    {"whole_stream", 2, 3, 2, twelve, true, unlimited, none, load_ok,
     "T T0 T00 T01 T02 T1 T10 T11 T12", "T00 T01 T02 T0 T10 T11 T12 T1 T"},
    // A stream that ends early, or a bad element, has taken nothing past
    // the row of the element missing; a file too short for its order
    // takes nothing at all.
    {"ends_in_third_row", 2, 3, 2, "1 2 3 4 5", true, unlimited, none, load_input_fault,
     "T T0 T00 T01 T02", "T00 T01 T02 T0 T"},
    {"ends_after_first_block", 2, 3, 2, "1 2 3 4 5 6", true, unlimited, none, load_input_fault,
     "T T0 T00 T01 T02 T1 T10", "T00 T01 T02 T0 T10 T1 T"},
    {"bad_first_element", 2, 3, 2, "x", true, unlimited, none, load_input_fault, "T T0 T00",
     "T00 T0 T"},
    {"empty_stream", 2, 3, 2, "", true, unlimited, none, load_input_fault, "T T0 T00", "T00 T0 T"},
    {"file_too_short", 2, 3, 2, "1 2 3 4 5", false, unlimited, none, load_input_fault, "", ""},
    {"bad_element_in_file", 2, 3, 2, "1 2 3 4 x 6 7 8 9 10 11 12", false, unlimited, none,
     load_input_fault, "T T0 T00 T01 T02", "T00 T01 T02 T0 T"},
    // An array refused: what was obtained is given back, in the same order.
    {"top_refused", 2, 3, 2, twelve, false, unlimited, 0, load_no_memory, "T", ""},
    {"middle_refused", 2, 3, 2, twelve, false, unlimited, 5, load_no_memory, "T T0 T00 T01 T02 T1",
     "T00 T01 T02 T0 T"},
    {"row_refused", 2, 3, 2, twelve, false, unlimited, 7, load_no_memory,
     "T T0 T00 T01 T02 T1 T10 T11", "T00 T01 T02 T0 T10 T1 T"},
    // A fault meets the load before an array refused later, and the other
    // way round.
    {"bad_element_before_refusal", 2, 3, 2, "1 2 x", true, unlimited, 4, load_input_fault,
     "T T0 T00 T01", "T00 T01 T0 T"},
    {"refusal_before_bad_element", 2, 3, 2, "1 2 3 4 x", true, unlimited, 4, load_no_memory,
     "T T0 T00 T01 T02", "T00 T01 T0 T"},
    // Empty dimensions still have their arrays.
    {"m_zero", 0, 3, 2, "", false, unlimited, none, load_ok, "T", "T"},
    {"n_zero", 2, 0, 2, "", false, unlimited, none, load_ok, "T T0 T1", "T0 T1 T"},
    {"o_zero", 2, 2, 0, "", false, unlimited, none, load_ok, "T T0 T00 T01 T1 T10 T11",
     "T00 T01 T0 T10 T11 T1 T"},
};

// Cases whose memory is the estimate of some first arrays of a tensor of
// 2 x 3 x 512, whose rows of 4 KiB each take a page more: a file is
// refused before anything is taken unless all of them fit, a stream takes
// as many as fit.
struct MemoryCase {
    const char* name;
    bool stream;
    uint64_t arrays; // whose estimate is the memory
    int64_t extra;   // bytes more or less than that
    LoadStatus status;
    const char* allocations;
    const char* releases;
};

static const MemoryCase memory_cases[] = {
    {"stream_in_no_memory", true, 0, 0, load_no_memory, "", ""},
    {"stream_in_four_arrays", true, 4, 0, load_no_memory, "T T0 T00 T01", "T00 T01 T0 T"},
    {"stream_a_byte_short_of_five", true, 5, -1, load_no_memory, "T T0 T00 T01", "T00 T01 T0 T"},
    {"stream_in_just_all", true, 9, 0, load_ok, "T T0 T00 T01 T02 T1 T10 T11 T12",
     "T00 T01 T02 T0 T10 T11 T12 T1 T"},
    {"file_a_byte_short", false, 9, -1, load_no_memory, "", ""},
    {"file_in_just_all", false, 9, 0, load_ok, "T T0 T00 T01 T02 T1 T10 T11 T12",
     "T00 T01 T02 T0 T10 T11 T12 T1 T"},
};

static std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Returns the bytes an array of the label asks for in a tensor of m x n x o:
// T holds m addresses, Ti n addresses, Tij o doubles.
static size_t array_bytes(const std::string& label, int32_t m, int32_t n, int32_t o) {
    if (label.size() == 1)
        return size_t(m) * sizeof(double*);
    if (label.size() == 2)
        return size_t(n) * sizeof(double*);
    return size_t(o) * sizeof(double);
}

// Returns the path of a new file in the working directory that holds text,
// or an empty string after adding a failure.  The name is this process's
// and this case's own, as tests run at once.
static std::string write_file(const char* case_name, const std::string& text) {
    char name[256];
    snprintf(name, sizeof name, "tensor_storage_test.%s.%d.tmp", case_name, int(getpid()));
    FILE* file = fopen(name, "wb");
    if (file == nullptr || fwrite(text.data(), 1, text.size(), file) != text.size()) {
        ADD_FAILURE() << "cannot write " << name << ": " << strerror(errno);
        if (file != nullptr)
            fclose(file);
        return std::string();
    }
    fclose(file);
    return name;
}

// What a load did.
struct LoadRun {
    LoadStatus status;
    bool whole; // every element is in its place, 1, 2, 3, ... in row-major order
    InputFault fault;
    size_t load_events;   // of the events recorded, those of the load; the rest are the release's
    uint64_t left_mapped; // what the program's arena held after the release
};

// Returns what loading elements as the text after the dimensions of m x n
// x o did, read as a stream or as a file of known size, with the memory
// scripted as it is and allocation refused refused; records its events.
// The file holds the dimensions too, which the reader reads first, as the
// elements' places follow them.
static LoadRun run_load(const char* name, int32_t m, int32_t n, int32_t o,
                        const std::string& elements, bool stream, size_t refused) {
    LoadRun run = {load_input_fault, false, {}, 0, 0};
    std::string text =
        std::to_string(m) + " " + std::to_string(n) + " " + std::to_string(o) + " " + elements;
    std::string path = write_file(name, text);
    if (path.empty())
        return run;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return run;
    }
    static char buffer[input_buffer_min];
    InputReader reader;
    static unsigned char units[input_units_min];
    InputText input_text;
    input_text_init(&input_text, file, chosen_scan_routines(), false, units, sizeof units);
    input_reader_init(&reader, &input_text, buffer, sizeof buffer, chosen_scan_routines());
    int32_t read_m = -1, read_n = -1, read_o = -1;
    if (!read_dimensions(&reader, &read_m, &read_n, &read_o, &run.fault) || read_m != m ||
        read_n != n || read_o != o) {
        ADD_FAILURE() << "the dimensions of " << path << " do not read as " << m << " " << n << " "
                      << o;
        fclose(file);
        remove(path.c_str());
        return run;
    }
    InputSize size = {!stream, text.size()};

    Tensor T = nullptr;
    StorageExtent extent = {0, 0};
    event_count = 0;
    allocations_seen = 0;
    arrays_held = 0;
    last_block = nullptr;
    refused_allocation = refused;
    recording = true;
    run.status = load_tensor(&reader, m, n, o, size, scripted_available, MemoryFigures{0, 0}, &T,
                             &extent, &run.fault);
    run.load_events = event_count;
    run.whole = run.status == load_ok;
    if (run.whole) {
        double expected = 1;
        for (int32_t i = 0; i < m; i++)
            for (int32_t j = 0; j < n; j++)
                for (int32_t k = 0; k < o; k++, expected++)
                    run.whole = run.whole && T[i][j][k] == expected;
    }
    release_tensor(T, n, extent);
    recording = false;
    run.left_mapped = arena_mapped_bytes(&program_arena);
    fclose(file);
    remove(path.c_str());
    return run;
}

// Checks that the events of run are the allocations and then the releases
// the words name, each release of a block that the load obtained.
static void expect_events(const LoadRun& run, const char* allocations_text,
                          const char* releases_text, int32_t m, int32_t n, int32_t o) {
    std::vector<std::string> allocations = words_of(allocations_text);
    std::vector<std::string> releases = words_of(releases_text);
    ASSERT_EQ(run.load_events, allocations.size());
    ASSERT_EQ(event_count, allocations.size() + releases.size());
    for (size_t e = 0; e < run.load_events; e++) {
        EXPECT_TRUE(events[e].allocation) << e;
        EXPECT_EQ(events[e].size, array_bytes(allocations[e], m, n, o)) << allocations[e];
    }
    std::vector<std::string> released;
    for (size_t e = run.load_events; e < event_count; e++) {
        EXPECT_FALSE(events[e].allocation) << e;
        std::string label = "?";
        for (size_t a = 0; a < run.load_events; a++)
            if (events[a].block == events[e].block)
                label = allocations[a];
        released.push_back(label);
    }
    EXPECT_EQ(released, releases);
    // Every array went back to the arena, and the arena to the system.
    EXPECT_EQ(run.left_mapped, 0u);
}

TEST(TensorStorage, AllocatesAndReleasesInOrder) {
    for (const StorageCase& c : storage_cases) {
        SCOPED_TRACE(c.name);
        scripted = ScriptedMemory{c.m, c.n, c.o, c.memory, SIZE_MAX, c.memory, {}};
        LoadRun run = run_load(c.name, c.m, c.n, c.o, c.elements, c.stream, c.refused);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.status == load_ok, run.whole) << "the elements are not in their places";
        EXPECT_EQ(run.status == load_input_fault, run.fault.kind != input_fault_none);
        expect_events(run, c.allocations, c.releases, c.m, c.n, c.o);
    }
}

// The fault a load hands back names the element's place, whether the file
// was found too short before anything was taken or its elements ran out or
// went wrong while it was read.
TEST(TensorStorage, HandsBackTheFaultsElement) {
    struct Case {
        const char* name;
        const char* elements;
        bool stream;
        InputFaultKind kind;
        ElementPlace element;
    } cases[] = {
        {"short_file_place", "1 2 3 4 5", false, input_fault_missing_element, {1, 3, 2}},
        {"short_stream_place", "1 2 3 4 5 6 7", true, input_fault_missing_element, {2, 1, 2}},
        {"bad_element_place",
         "1 2 3 4 5 6 7 8 9 x 11 12",
         false,
         input_fault_element_not_number,
         {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted = ScriptedMemory{2, 3, 2, unlimited, SIZE_MAX, unlimited, {}};
        LoadRun run = run_load(c.name, 2, 3, 2, c.elements, c.stream, none);
        EXPECT_EQ(run.status, load_input_fault);
        EXPECT_EQ(run.fault.kind, c.kind);
        EXPECT_EQ(run.fault.element.i, c.element.i);
        EXPECT_EQ(run.fault.element.j, c.element.j);
        EXPECT_EQ(run.fault.element.k, c.element.k);
    }
}

// The text of count elements 1, 2, 3, ...
static std::string counting_elements(uint64_t count) {
    std::string text;
    for (uint64_t e = 1; e <= count; e++)
        text += std::to_string(e) + " ";
    return text;
}

TEST(TensorStorage, TakesNoMoreThanTheMemoryHolds) {
    const int32_t m = 2, n = 3, o = 512;
    const std::string elements = counting_elements(uint64_t(m) * n * o);
    for (const MemoryCase& c : memory_cases) {
        SCOPED_TRACE(c.name);
        uint64_t memory = cost_of(m, n, o, c.arrays) + static_cast<uint64_t>(c.extra);
        scripted = ScriptedMemory{m, n, o, memory, SIZE_MAX, memory, {}};
        LoadRun run = run_load(c.name, m, n, o, elements, c.stream, none);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.status == load_ok, run.whole);
        expect_events(run, c.allocations, c.releases, m, n, o);
    }
}

// While the storage grows it is checked again at least once for every
// sixteenth of it, the first time before anything is taken, inside a row
// as well as between rows; a file whose memory drops below its rest ends
// the load there, after a wait of at most about a second, with everything
// given back, and a stream takes what the memory holds as it grows.
TEST(TensorStorage, ChecksTheStorageAgainWhileItGrows) {
    struct Shape {
        int32_t m, n, o;
    } shapes[] = {
        {1, 64, 16384},  // rows of 128 KiB, 8 MiB in all
        {1, 1, 1 << 20}, // one row of 8 MiB
    };
    for (const Shape& shape : shapes) {
        const int32_t m = shape.m, n = shape.n, o = shape.o;
        SCOPED_TRACE(testing::Message() << m << "x" << n << "x" << o);
        const uint64_t all = storage_arrays(m, n);
        const uint64_t need = cost_of(m, n, o, all);
        const std::string elements = counting_elements(element_count(m, n, o));

        scripted = ScriptedMemory{m, n, o, need, SIZE_MAX, need, {}};
        LoadRun run = run_load("checked", m, n, o, elements, false, none);
        EXPECT_EQ(run.status, load_ok);
        EXPECT_TRUE(run.whole);
        ASSERT_GE(scripted.calls.size(), 16u);
        EXPECT_EQ(scripted.calls[0].arrays, 0u);
        scripted.calls.push_back(LoadPosition{all, 0, 0});
        for (size_t c = 1; c < scripted.calls.size(); c++)
            EXPECT_LE(filled_at(m, n, o, scripted.calls[c]) -
                          filled_at(m, n, o, scripted.calls[c - 1]),
                      need / 16)
                << "between checks " << c - 1 << " and " << c;
        EXPECT_EQ(run.left_mapped, 0u);

        // The memory drops to a half at the fourth check: the load waits,
        // checking again, and gives up where it stood.
        scripted = ScriptedMemory{m, n, o, need, 3, need / 2, {}};
        run = run_load("dropped", m, n, o, elements, false, none);
        EXPECT_EQ(run.status, load_no_memory);
        ASSERT_GE(scripted.calls.size(), 4u);
        uint64_t waited = scripted.calls.back().at_ms - scripted.calls[3].at_ms;
        for (size_t c = 4; c < scripted.calls.size(); c++)
            EXPECT_EQ(filled_at(m, n, o, scripted.calls[c]), filled_at(m, n, o, scripted.calls[3]))
                << "the storage grew after the drop";
        EXPECT_EQ(run.load_events, scripted.calls[3].arrays);
        EXPECT_EQ(event_count, 2 * run.load_events);
        EXPECT_LT(waited, 3000u) << "the load waited for more than a second or so";
        EXPECT_EQ(run.left_mapped, 0u);

        // A stream in half the memory takes what fits, the memory then
        // doubled lets it take the rest.
        for (uint64_t later : {need / 2, need}) {
            scripted = ScriptedMemory{m, n, o, need / 2, 2, later, {}};
            run = run_load("stream", m, n, o, elements, true, none);
            EXPECT_EQ(run.status, later == need ? load_ok : load_no_memory) << later;
            uint64_t taken = later == need ? all : arrays_within(m, n, o, {need / 2, UINT64_MAX});
            EXPECT_EQ(run.load_events, taken) << later;
            EXPECT_EQ(run.left_mapped, 0u);
        }
    }
}

// A large array of addresses has its pages filled a part at a time, the
// memory checked before each part, as its addresses are written later one
// by one: a drop of the memory while it is filled ends the load there.
TEST(TensorStorage, ChecksWhileALargeArrayOfAddressesIsFilled) {
    const int32_t m = 1 << 20, n = 0, o = 1; // a top array of 8 MiB
    const uint64_t need = cost_of(m, n, o, storage_arrays(m, n));
    scripted = ScriptedMemory{m, n, o, 2 * need, SIZE_MAX, 2 * need, {}};
    LoadRun run = run_load("filled", m, n, o, "", false, none);
    EXPECT_EQ(run.status, load_ok);
    size_t while_filled = 0;
    for (const LoadPosition& position : scripted.calls)
        while_filled += position.arrays == 1 ? 1 : 0;
    EXPECT_GE(while_filled, 16u);
    EXPECT_EQ(run.left_mapped, 0u);

    scripted = ScriptedMemory{m, n, o, 2 * need, 3, need / 2, {}};
    run = run_load("dropped_while_filled", m, n, o, "", false, none);
    EXPECT_EQ(run.status, load_no_memory);
    EXPECT_EQ(run.load_events, 1u) << "arrays were taken after the drop";
    EXPECT_EQ(run.left_mapped, 0u);
}
