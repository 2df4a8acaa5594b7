// The number scanner on a buffer of values with one space after each: the
// version the program runs (BM_scan_element_*), every version this
// processor has (.../scalar, .../sse2, .../avx2), and the standard
// library's std::from_chars on the same text, the measure of what scanning
// by hand gains.
#include "tensor/number_scanner.h"
#include "tensor/text_routines.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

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

static void BM_scan_element_typical(benchmark::State& state) {
    scan_all(state, typical_text(), chosen_text_routines()->scan_element);
}
BENCHMARK(BM_scan_element_typical);

static void BM_scan_element_full_precision(benchmark::State& state) {
    scan_all(state, full_precision_text(), chosen_text_routines()->scan_element);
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

// Registers the scanner of every version this processor runs, on both
// texts.
static int register_versions() {
    for (int path = 0; path < text_path_count; ++path) {
        const TextRoutines* text = text_routines(static_cast<TextPath>(path));
        if (text == nullptr)
            continue;
        benchmark::RegisterBenchmark((std::string("BM_scan_element_typical/") + text->name).c_str(),
                                     [text](benchmark::State& state) {
                                         scan_all(state, typical_text(), text->scan_element);
                                     });
        benchmark::RegisterBenchmark(
            (std::string("BM_scan_element_full_precision/") + text->name).c_str(),
            [text](benchmark::State& state) {
                scan_all(state, full_precision_text(), text->scan_element);
            });
    }
    return 0;
}
static const int versions_registered = register_versions();
