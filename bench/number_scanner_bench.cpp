#include "tensor/number_scanner.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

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

// Scans every value of text in turn, skipping the one space after each.
static void scan_all(benchmark::State& state, const std::string& text) {
    const char* last = text.data() + text.size();
    for (auto _ : state) {
        double sum = 0.0;
        const char* p = text.data();
        while (p != last) {
            double value;
            ScanResult r = scan_element(p, last, &value);
            if (r.status != scan_ok) {
                state.SkipWithError("a value did not scan");
                return;
            }
            sum += value;
            p = r.ptr + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * values_per_buffer);
    state.counters["per_value"] = benchmark::Counter(static_cast<double>(values_per_buffer),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

static void BM_scan_element_typical(benchmark::State& state) {
    static const std::string text = typical_values();
    scan_all(state, text);
}
BENCHMARK(BM_scan_element_typical);

static void BM_scan_element_full_precision(benchmark::State& state) {
    static const std::string text = full_precision_values();
    scan_all(state, text);
}
BENCHMARK(BM_scan_element_full_precision);
