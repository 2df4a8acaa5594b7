// The value formatter on an array of values, handed over in pieces of 32
// as the print loop does: the version the program runs (BM_format_*),
// every version this processor has with a formatter of its own
// (.../plain, .../sse2, .../avx2), and the standard library's std::to_chars,
// right-aligned in the field of 12 as the program's text, the measure of
// what formatting by hand gains.
#include "tensor/numtext/numtext.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <vector>

static const size_t value_count = 1 << 16;

// The values formatted in one call, as print_tensor hands them over.
static const size_t values_per_call = 32;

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

static const std::vector<double>& typical() {
    static const std::vector<double> values = typical_values();
    return values;
}

static const std::vector<double>& bit_patterns() {
    static const std::vector<double> values = bit_pattern_values();
    return values;
}

// Sets the counters of a benchmark that wrote every value once an
// iteration: items per second and the time per value.
static void count_values(benchmark::State& state, size_t count) {
    auto processed = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count);
    state.SetItemsProcessed(processed);
    state.counters["per_value"] = benchmark::Counter(
        static_cast<double>(processed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Formats every value with format, values_per_call at a time.
static void run(benchmark::State& state, const std::vector<double>& values,
                size_t (*format)(const double*, size_t, char*)) {
    static char buffer[values_per_call * value_text_max];
    size_t total = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < values.size(); k += values_per_call) {
            total += format(values.data() + k, values_per_call, buffer);
            benchmark::DoNotOptimize(buffer);
        }
    }
    benchmark::DoNotOptimize(total);
    count_values(state, values.size());
}

// Writes every value with std::to_chars, six decimals, right-aligned in
// the field of 12.
static void run_to_chars(benchmark::State& state, const std::vector<double>& values) {
    char text[value_text_max];
    char field[value_text_max];
    size_t total = 0;
    for (auto _ : state) {
        for (const double value : values) {
            std::to_chars_result r =
                std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
            size_t length = static_cast<size_t>(r.ptr - text);
            size_t pad = length < 12 ? 12 - length : 0;
            memset(field, ' ', pad);
            memcpy(field + pad, text, length);
            total += pad + length;
            benchmark::DoNotOptimize(field);
        }
    }
    benchmark::DoNotOptimize(total);
    count_values(state, values.size());
}

// Times values as people write them.
static void BM_format_typical(benchmark::State& state) {
    run(state, typical(), chosen_format_routines()->format_values);
}
BENCHMARK(BM_format_typical);

// Times doubles of every magnitude.
static void BM_format_bit_patterns(benchmark::State& state) {
    run(state, bit_patterns(), chosen_format_routines()->format_values);
}
BENCHMARK(BM_format_bit_patterns);

static void BM_to_chars_typical(benchmark::State& state) {
    run_to_chars(state, typical());
}
BENCHMARK(BM_to_chars_typical);

static void BM_to_chars_bit_patterns(benchmark::State& state) {
    run_to_chars(state, bit_patterns());
}
BENCHMARK(BM_to_chars_bit_patterns);

// Registers the formatter of every version this processor runs that has
// one of its own, on both sets of values.
static int register_versions() {
    std::vector<const FormatRoutines*> seen;
    for (int id = 0; id < version_count; ++id) {
        const NumtextVersion* version = runnable_version(static_cast<VersionId>(id));
        if (version == nullptr)
            continue;
        bool repeated = false;
        for (const FormatRoutines* format : seen)
            repeated = repeated || format == version->format;
        if (repeated)
            continue;
        seen.push_back(version->format);
        auto format = version->format->format_values;
        benchmark::RegisterBenchmark(
            (std::string("BM_format_typical/") + version->name).c_str(),
            [format](benchmark::State& state) { run(state, typical(), format); });
        benchmark::RegisterBenchmark(
            (std::string("BM_format_bit_patterns/") + version->name).c_str(),
            [format](benchmark::State& state) { run(state, bit_patterns(), format); });
    }
    return 0;
}
static const int versions_registered = register_versions();
