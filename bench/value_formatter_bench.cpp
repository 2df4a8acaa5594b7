#include "tensor/value_formatter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

static const size_t value_count = 1 << 16;

// Returns values as people write them in input files: below 10^4 in
// magnitude, with 0 to 6 decimals.
static std::vector<double> typical_values() {
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> magnitude(-1e4, 1e4);
    double scales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    std::vector<double> values(value_count);
    for (double& value : values) {
        double scale = scales[random() % 7];
        value = std::round(magnitude(random) * scale) / scale;
    }
    return values;
}

// Returns doubles of random bit patterns, nearly half of them integers of
// 20 to 309 digits.
static std::vector<double> bit_pattern_values() {
    std::mt19937_64 random(12345);
    std::vector<double> values(value_count);
    for (double& value : values) {
        uint64_t bits = random();
        memcpy(&value, &bits, sizeof value);
    }
    return values;
}

// Returns once every value has been formatted in each iteration, with the
// time per value reported as the per_value counter.
static void run(benchmark::State& state, const std::vector<double>& values) {
    char buffer[value_text_max];
    size_t total = 0;
    for (auto _ : state) {
        for (const double value : values) {
            total += format_value(value, buffer, sizeof buffer);
            benchmark::DoNotOptimize(buffer);
        }
    }
    benchmark::DoNotOptimize(total);
    auto processed = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(values.size());
    state.SetItemsProcessed(processed);
    state.counters["per_value"] = benchmark::Counter(
        static_cast<double>(processed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Returns after timing values as people write them.
static void BM_format_typical(benchmark::State& state) {
    static const std::vector<double> values = typical_values();
    run(state, values);
}
BENCHMARK(BM_format_typical);

// Returns after timing doubles of every magnitude.
static void BM_format_bit_patterns(benchmark::State& state) {
    static const std::vector<double> values = bit_pattern_values();
    run(state, values);
}
BENCHMARK(BM_format_bit_patterns);
