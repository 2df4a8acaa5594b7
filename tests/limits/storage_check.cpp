// storage_check: checks the program's estimate of what a run fills against
// what the run really fills.
//
//     storage_check FILE [CGROUP]
//
// Loads the tensor of FILE as the program does, prints it to standard
// output and releases it, and then writes one line on standard error: the
// estimate of what the run fills from its first check of the memory on
// (the storage, and what the run fills besides it) and what the process
// really filled from then to its peak, then the estimate of what the
// storage maps and how much more the process mapped, all in bytes.  CGROUP
// is the folder of a memory cgroup of the first layout that holds this
// process alone, whose count of the system's memory for the process (the
// output pipe's buffer, the page tables) is added to the process's own
// figures.  The cgroup's usage itself is not used: the system charges a
// cgroup's memory ahead in batches on each processor, which it takes back
// when the cgroup nears its limit.  Ends with status 77 under a sanitizer,
// whose shadow memory no estimate counts.
#include "memory/storage_estimate.h"
#include "platform/platform.h"
#include "platform/sanitizers.h"
#include "tensor/input_reader.h"
#include "tensor/input_text.h"
#include "tensor/print_tensor.h"
#include "tensor/tensor.h"
#include "tensor/tensor_storage.h"
#include "tests/limits/process_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

static const int skipped = 77;

// The buffers the program reads its input through, as large as its own.
static const size_t input_buffer_size = input_buffer_for(1024 * 1024 - 1);
static const size_t input_units_size = 256 * 1024;
static char input_buffer[input_buffer_size];
static unsigned char input_units[input_units_size];

// The memory cgroup of the process, or nullptr.
static const char* cgroup_folder = nullptr;

// Returns the path of the file name of the cgroup in path (capacity bytes).
static const char* cgroup_file(const char* name, char* path, size_t capacity) {
    snprintf(path, capacity, "%s/%s", cgroup_folder, name);
    return path;
}

// Returns the number the file name of the cgroup holds, or 0 when there is
// none.
static uint64_t cgroup_figure(const char* name) {
    char path[4096];
    FILE* file =
        cgroup_folder == nullptr ? nullptr : fopen(cgroup_file(name, path, sizeof path), "r");
    unsigned long long value = 0;
    if (file != nullptr) {
        if (fscanf(file, "%llu", &value) != 1)
            value = 0;
        fclose(file);
    }
    return value;
}

// What the process held at the load's first check of the memory: its own
// memory, what it maps, and the system's memory for it, which a cgroup of
// the first layout counts apart (the pages of a pipe's buffer, the page
// tables) and which the process's own figures leave out.
static bool checked = false;
static uint64_t private_at_check = 0;
static uint64_t mapped_at_check = 0;
static uint64_t kernel_at_check = 0;

// Returns what the platform tells of the memory, noting first what the
// process holds at the first check.
static MemoryFigures noting_first_check() {
    if (!checked) {
        checked = true;
        char path[4096];
        FILE* peak =
            cgroup_folder == nullptr
                ? nullptr
                : fopen(cgroup_file("memory.kmem.max_usage_in_bytes", path, sizeof path), "w");
        if (peak != nullptr) {
            // The peak starts again from now.
            fputs("0", peak);
            fclose(peak);
        }
        kernel_at_check = cgroup_figure("memory.kmem.usage_in_bytes");
        private_at_check = process_private_bytes();
        mapped_at_check = process_mapped_bytes();
    }
    return platform_available_memory();
}

// Returns the most the process has filled at once since its first check:
// what it fills now, as it gives nothing back before the release.
static uint64_t filled_since_check() {
    uint64_t kernel_peak = cgroup_figure("memory.kmem.max_usage_in_bytes");
    uint64_t kernel = kernel_peak > kernel_at_check ? kernel_peak - kernel_at_check : 0;
    return process_private_bytes() - private_at_check + kernel;
}

// Returns 0 after writing the four figures, 1 when the tensor cannot be
// loaded, 2 on wrong arguments.
int main(int argc, char** argv) {
    if (address_sanitizer_watches || thread_sanitizer_watches) {
        fprintf(stderr, "storage_check: the sanitizer's own memory is no part of the estimate\n");
        return skipped;
    }
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: storage_check FILE [CGROUP]\n");
        return 2;
    }
    if (argc == 3)
        cgroup_folder = argv[2];
    FILE* input = nullptr;
    uint64_t file_bytes = 0;
    if (platform_open_input(argv[1], &input) != input_open_ok ||
        !platform_file_size(input, &file_bytes)) {
        fprintf(stderr, "storage_check: cannot read %s\n", argv[1]);
        return 1;
    }
    const ScanRoutines* scan = chosen_scan_routines();
    InputText text;
    input_text_init(&text, input, scan, platform_crlf_text, input_units, sizeof input_units);
    InputReader reader;
    input_reader_init(&reader, &text, input_buffer, sizeof input_buffer, scan);
    int32_t m = 0, n = 0, o = 0;
    InputFault fault = {};
    Tensor T = nullptr;
    StorageExtent extent = {0, 0};
    MemoryFigures overhead = run_overhead(platform_output_pipe_bytes());
    LoadStatus loaded = load_input_fault;
    if (read_dimensions(&reader, &m, &n, &o, &fault))
        loaded = load_tensor(&reader, m, n, o, InputSize{true, file_bytes}, noting_first_check,
                             overhead, &T, &extent, &fault);
    uint64_t mapped = process_mapped_bytes() - mapped_at_check;
    if (loaded == load_ok) {
        platform_enlarge_output_pipe();
        BlockOutput output = {platform_write_output, platform_crlf_text};
        print_tensor(static_cast<uint32_t>(m), static_cast<uint32_t>(n), static_cast<uint32_t>(o),
                     T, output);
        fflush(stdout);
    }
    uint64_t filled = filled_since_check();
    release_tensor(T, n, extent);
    fclose(input);
    if (loaded != load_ok) {
        fprintf(stderr, "storage_check: %dx%dx%d not loaded\n", m, n, o);
        return 1;
    }
    MemoryFigures storage = storage_cost(m, n, o, storage_arrays(m, n), 0);
    fprintf(stderr, "%llu %llu %llu %llu\n",
            static_cast<unsigned long long>(storage.resident + overhead.resident),
            static_cast<unsigned long long>(filled),
            static_cast<unsigned long long>(storage.mapped + overhead.mapped),
            static_cast<unsigned long long>(mapped));
    return 0;
}
