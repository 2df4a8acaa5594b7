// The number scanner on a buffer of values with one space after each.
//
// BM_scan_elements_*: the measure of the scanner, the chosen version's
// scan_elements as the reader calls it, a batch of input_batch_size values
// a call, each from where the last one's values ended; and every version
// of it this processor has (.../plain, .../sse2, .../avx2).
//
// BM_read_element_*: the way the program reads, the input reader handing
// the values out one by one into an array, as the load loop does, from
// its buffer, which the file was read into before the clock starts: the
// scanner's batches and the handing out together.
//
// BM_scan_element_*: scan_element, the plain version's reading of one
// value, once a value, the next call's start waiting for the end of the
// value before; and the standard library's std::from_chars on the same
// text, the measure of what scanning by hand gains.
//
// BM_count_line_breaks/*: each version's count of the line breaks in the
// typical text with a line break after every hundredth value, as the
// reader counts them once a buffer.
#include "tensor/input_reader.h"
#include "tensor/numtext/numtext.h"

#include <benchmark/benchmark.h>
#include <unistd.h> // getpid, which MinGW-w64 declares here too

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <vector>

static const int values_per_buffer = 100000;

// Returns values_per_buffer values like a generator writes them, within
// 1e4 and with 0 to 6 decimals, each followed by a space.
static std::string typical_values() {
    std::mt19937_64 engine(42);
    std::uniform_real_distribution<double> value(-1e4, 1e4);
    std::uniform_int_distribution<int> decimals(0, 6);
    std::string text;
    char number[32];
    for (int i = 0; i < values_per_buffer; ++i) {
        snprintf(number, sizeof number, "%.*f ", decimals(engine), value(engine));
        text += number;
    }
    return text;
}

// Returns values_per_buffer doubles written with all 17 significant
// digits, each followed by a space, the slow path's usual diet.
static std::string full_precision_values() {
    std::mt19937_64 engine(42);
    std::uniform_real_distribution<double> value(-1e4, 1e4);
    std::string text;
    char number[40];
    for (int i = 0; i < values_per_buffer; ++i) {
        snprintf(number, sizeof number, "%.17g ", value(engine));
        text += number;
    }
    return text;
}

// Sets the counters of a benchmark that read values_per_buffer values an
// iteration: items per second and the time per value.
static void count_values(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * values_per_buffer);
    state.counters["per_value"] = benchmark::Counter(static_cast<double>(values_per_buffer),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Scans every value of text in turn with scan, skipping the one space
// after each.
static void scan_all(benchmark::State& state, const std::string& text,
                     ScanResult (*scan)(const char*, const char*, double*)) {
    const char* last = text.data() + text.size();
    for (auto _ : state) {
        double sum = 0.0;
        const char* p = text.data();
        while (p != last) {
            double value;
            ScanResult r = scan(p, last, &value);
            if (r.status != scan_ok) {
                state.SkipWithError("a value did not scan");
                return;
            }
            sum += value;
            p = r.ptr + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_values(state);
}

// Scans every value of text with the scan_elements of routines, a batch of
// input_batch_size values a call, each call from where the last one's
// values ended.
static void scan_batches(benchmark::State& state, const std::string& text,
                         const ScanRoutines* routines) {
    const char* last = text.data() + text.size();
    double values[input_batch_size];
    const char* ends[input_batch_size];
    for (auto _ : state) {
        const char* p = text.data();
        size_t total = 0;
        for (;;) {
            size_t count = routines->scan_elements(p, last, last, values, ends, input_batch_size);
            if (count == 0)
                break;
            benchmark::ClobberMemory();
            total += count;
            p = ends[count - 1];
        }
        if (total != static_cast<size_t>(values_per_buffer)) {
            state.SkipWithError("a value did not scan");
            return;
        }
    }
    count_values(state);
}

// Reads every value of text with read_element into an array, as the load
// loop reads a row.  The file holds the dimensions "1 1 N" and then text,
// and is read into a buffer that holds all of it before the clock starts,
// so that what is timed is the reader's work on the values alone.
static void read_elements(benchmark::State& state, const std::string& text) {
    std::string contents = "1 1 " + std::to_string(values_per_buffer) + "\n" + text;
    // In the working directory under a name of this process's own, as
    // tmpfile() on Windows writes to the root of the drive.
    char name[64];
    snprintf(name, sizeof name, "number_scanner_bench.%d.tmp", int(getpid()));
    FILE* file = fopen(name, "w+b");
    if (file == nullptr || fwrite(contents.data(), 1, contents.size(), file) != contents.size()) {
        state.SkipWithError("cannot write a file in the working directory");
        if (file != nullptr)
            fclose(file);
        remove(name);
        return;
    }
    std::vector<char> buffer(contents.size() + input_buffer_min);
    std::vector<double> row(static_cast<size_t>(values_per_buffer));
    static unsigned char units[input_units_min];
    InputText input_text;
    InputReader reader;
    InputFault fault;
    for (auto _ : state) {
        state.PauseTiming();
        rewind(file);
        input_text_init(&input_text, file, chosen_scan_routines(), false, units, sizeof units);
        input_reader_init(&reader, &input_text, buffer.data(), buffer.size(),
                          chosen_scan_routines());
        int32_t m, n, o;
        bool read = read_dimensions(&reader, &m, &n, &o, &fault);
        state.ResumeTiming();
        for (int k = 0; read && k < values_per_buffer; ++k)
            read = read_element(&reader, &row[static_cast<size_t>(k)], &fault);
        if (!read) {
            state.SkipWithError("a value did not read");
            break;
        }
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    fclose(file);
    remove(name);
    count_values(state);
}

// Reads every value of text in turn with std::from_chars, as scan_all.
static void from_chars_all(benchmark::State& state, const std::string& text) {
    const char* last = text.data() + text.size();
    for (auto _ : state) {
        double sum = 0.0;
        const char* p = text.data();
        while (p != last) {
            double value;
            std::from_chars_result r = std::from_chars(p, last, value);
            if (r.ec != std::errc()) {
                state.SkipWithError("a value did not scan");
                return;
            }
            sum += value;
            p = r.ptr + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_values(state);
}

static const std::string& typical_text() {
    static const std::string text = typical_values();
    return text;
}

static const std::string& full_precision_text() {
    static const std::string text = full_precision_values();
    return text;
}

static void BM_read_element_typical(benchmark::State& state) {
    read_elements(state, typical_text());
}
BENCHMARK(BM_read_element_typical);

static void BM_read_element_full_precision(benchmark::State& state) {
    read_elements(state, full_precision_text());
}
BENCHMARK(BM_read_element_full_precision);

static void BM_scan_elements_typical(benchmark::State& state) {
    scan_batches(state, typical_text(), chosen_scan_routines());
}
BENCHMARK(BM_scan_elements_typical);

static void BM_scan_elements_full_precision(benchmark::State& state) {
    scan_batches(state, full_precision_text(), chosen_scan_routines());
}
BENCHMARK(BM_scan_elements_full_precision);

static void BM_scan_element_typical(benchmark::State& state) {
    scan_all(state, typical_text(), scan_element);
}
BENCHMARK(BM_scan_element_typical);

static void BM_scan_element_full_precision(benchmark::State& state) {
    scan_all(state, full_precision_text(), scan_element);
}
BENCHMARK(BM_scan_element_full_precision);

static void BM_from_chars_typical(benchmark::State& state) {
    from_chars_all(state, typical_text());
}
BENCHMARK(BM_from_chars_typical);

static void BM_from_chars_full_precision(benchmark::State& state) {
    from_chars_all(state, full_precision_text());
}
BENCHMARK(BM_from_chars_full_precision);

// Returns the typical text with a line break in place of every hundredth
// space.
static std::string text_with_lines() {
    std::string text = typical_text();
    size_t spaces = 0;
    for (char& c : text)
        if (c == ' ' && ++spaces % 100 == 0)
            c = '\n';
    return text;
}

// Counts the line breaks of text with routines, all of it an iteration.
static void count_breaks(benchmark::State& state, const std::string& text,
                         const ScanRoutines* routines) {
    for (auto _ : state) {
        LineBreaks breaks = routines->count_line_breaks(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(breaks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// Registers the scanning routines of every version this processor runs.
static int register_versions() {
    for (int id = 0; id < version_count; ++id) {
        const NumtextVersion* version = runnable_version(static_cast<VersionId>(id));
        if (version == nullptr)
            continue;
        const ScanRoutines* scan = version->scan;
        benchmark::RegisterBenchmark(
            (std::string("BM_scan_elements_typical/") + version->name).c_str(),
            [scan](benchmark::State& state) { scan_batches(state, typical_text(), scan); });
        benchmark::RegisterBenchmark(
            (std::string("BM_scan_elements_full_precision/") + version->name).c_str(),
            [scan](benchmark::State& state) { scan_batches(state, full_precision_text(), scan); });
        benchmark::RegisterBenchmark((std::string("BM_count_line_breaks/") + version->name).c_str(),
                                     [scan](benchmark::State& state) {
                                         static const std::string text = text_with_lines();
                                         count_breaks(state, text, scan);
                                     });
    }
    return 0;
}
static const int versions_registered = register_versions();
