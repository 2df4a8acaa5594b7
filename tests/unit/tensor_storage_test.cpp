// The order in which the load asks for the storage's arrays and the release
// gives them back, seen through this program's own new[] and delete[],
// which record every array of the storage and can refuse one of them.
// The test has a program of its own, as no other may replace them.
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

// Keeps the event while recording, when there is room for it.
static void record(bool allocation, size_t size, void* block) {
    if (!recording || event_count == event_capacity)
        return;
    events[event_count++] = StorageEvent{allocation, size, block};
}

// Returns a block of size bytes, or nullptr for the allocation to refuse.
void* operator new[](size_t size, const std::nothrow_t& /*unused*/) noexcept {
    if (recording && allocations_seen++ == refused_allocation) {
        record(true, size, nullptr);
        return nullptr;
    }
    void* block = malloc(size == 0 ? 1 : size);
    record(true, size, block);
    return block;
}

// Gives the block back; releases of nothing are not recorded.
// NOLINTNEXTLINE(misc-new-delete-overloads)
void operator delete[](void* block) noexcept {
    if (block != nullptr)
        record(false, 0, block);
    free(block);
}

// Gives the block back as the unsized form does.
void operator delete[](void* block, size_t /*unused*/) noexcept {
    operator delete[](block);
}

struct StorageCase {
    const char* name;
    int32_t m, n, o;
    const char* elements;    // the file's text after its dimensions
    uint64_t arrays_allowed; // UINT64_MAX: all
    size_t refused;          // the index of the allocation refused, or SIZE_MAX
    LoadStatus status;       // how the load ends
    const char* allocations; // the arrays asked for, in order: T, Ti, Tij
    const char* releases;    // the arrays given back, in order
};

static const uint64_t all = UINT64_MAX;
static const size_t none = SIZE_MAX;

static const StorageCase storage_cases[] = {
    {"whole", 2, 3, 2, "1 2 3 4 5 6 7 8 9 10 11 12", all, none, load_ok,
     "T T0 T00 T01 T02 T1 T10 T11 T12", "T00 T01 T02 T0 T10 T11 T12 T1 T"},
    // A file that ends early, or with a bad element, has taken nothing past
    // the row of the element missing.
    {"ends_in_third_row", 2, 3, 2, "1 2 3 4 5", all, none, load_input_fault, "T T0 T00 T01 T02",
     "T00 T01 T02 T0 T"},
    {"ends_after_first_block", 2, 3, 2, "1 2 3 4 5 6", all, none, load_input_fault,
     "T T0 T00 T01 T02 T1 T10", "T00 T01 T02 T0 T10 T1 T"},
    {"bad_first_element", 2, 3, 2, "x", all, none, load_input_fault, "T T0 T00", "T00 T0 T"},
    {"empty_stream", 2, 3, 2, "", all, none, load_input_fault, "T T0 T00", "T00 T0 T"},
    // An array refused: what was obtained is given back, in the same order.
    {"top_refused", 2, 3, 2, "1 2 3 4 5 6 7 8 9 10 11 12", all, 0, load_no_memory, "T", ""},
    {"middle_refused", 2, 3, 2, "1 2 3 4 5 6 7 8 9 10 11 12", all, 5, load_no_memory,
     "T T0 T00 T01 T02 T1", "T00 T01 T02 T0 T"},
    {"row_refused", 2, 3, 2, "1 2 3 4 5 6 7 8 9 10 11 12", all, 7, load_no_memory,
     "T T0 T00 T01 T02 T1 T10 T11", "T00 T01 T02 T0 T10 T1 T"},
    // A fault meets the load before an array refused later, and the other
    // way round.
    {"bad_element_before_refusal", 2, 3, 2, "1 2 x", all, 4, load_input_fault, "T T0 T00 T01",
     "T00 T01 T0 T"},
    {"refusal_before_bad_element", 2, 3, 2, "1 2 3 4 x", all, 4, load_no_memory, "T T0 T00 T01 T02",
     "T00 T01 T0 T"},
    // Beyond the arrays allowed none is asked for.
    {"allowed_none", 2, 3, 2, "1 2 3 4 5 6 7 8 9 10 11 12", 0, none, load_no_memory, "", ""},
    {"allowed_four", 2, 3, 2, "1 2 3 4 5 6 7 8 9 10 11 12", 4, none, load_no_memory, "T T0 T00 T01",
     "T00 T01 T0 T"},
    {"allowed_just_all", 2, 3, 2, "1 2 3 4 5 6 7 8 9 10 11 12", 9, none, load_ok,
     "T T0 T00 T01 T02 T1 T10 T11 T12", "T00 T01 T02 T0 T10 T11 T12 T1 T"},
    // Empty dimensions still have their arrays.
    {"m_zero", 0, 3, 2, "", all, none, load_ok, "T", "T"},
    {"n_zero", 2, 0, 2, "", all, none, load_ok, "T T0 T1", "T0 T1 T"},
    {"o_zero", 2, 2, 0, "", all, none, load_ok, "T T0 T00 T01 T1 T10 T11",
     "T00 T01 T0 T10 T11 T1 T"},
};

// Returns the words of text.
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

TEST(TensorStorage, AllocatesAndReleasesInOrder) {
    for (const StorageCase& c : storage_cases) {
        SCOPED_TRACE(c.name);
        std::string path = write_file(c.name, c.elements);
        if (path.empty())
            continue;
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        static char buffer[input_buffer_min];
        InputReader reader;
        input_reader_init(&reader, file, buffer, sizeof buffer, false);

        Tensor T = nullptr;
        int32_t middles = 0;
        InputFault fault = {};
        event_count = 0;
        allocations_seen = 0;
        refused_allocation = c.refused;
        recording = true;
        LoadStatus status =
            load_tensor(&reader, c.m, c.n, c.o, c.arrays_allowed, &T, &middles, &fault);
        size_t load_events = event_count;
        bool whole = status == load_ok;
        if (whole) {
            // Every element is where it belongs, 1, 2, 3, ... in row-major order.
            double expected = 1;
            for (int32_t i = 0; i < c.m; i++)
                for (int32_t j = 0; j < c.n; j++)
                    for (int32_t k = 0; k < c.o; k++, expected++)
                        whole = whole && T[i][j][k] == expected;
        }
        release_tensor(T, c.n, middles);
        recording = false;
        fclose(file);
        remove(path.c_str());

        EXPECT_EQ(status, c.status);
        EXPECT_EQ(status == load_ok, whole) << "the elements are not in their places";
        EXPECT_EQ(status == load_input_fault, fault.kind != input_fault_none);

        // The load only allocates, the release only gives back.
        std::vector<std::string> allocations = words_of(c.allocations);
        std::vector<std::string> releases = words_of(c.releases);
        ASSERT_EQ(load_events, allocations.size());
        ASSERT_EQ(event_count, allocations.size() + releases.size());
        std::vector<std::string> released;
        for (size_t e = 0; e < load_events; e++) {
            EXPECT_TRUE(events[e].allocation) << e;
            EXPECT_EQ(events[e].size, array_bytes(allocations[e], c.m, c.n, c.o)) << allocations[e];
        }
        for (size_t e = load_events; e < event_count; e++) {
            EXPECT_FALSE(events[e].allocation) << e;
            std::string label = "?";
            for (size_t a = 0; a < load_events; a++)
                if (events[a].block == events[e].block)
                    label = allocations[a];
            released.push_back(label);
        }
        EXPECT_EQ(released, releases);
    }
}
