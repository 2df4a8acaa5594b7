#!/usr/bin/env bash
# Builds the fuzz target in build-fuzz/ and fuzzes the program for SECONDS
# (default 60).  Fails on any crash, leak, timeout, out-of-memory or
# sanitizer report; the input that caused it is left in
# build-fuzz/artifacts/.  The working corpus, build-fuzz/corpus, is kept
# between runs and starts from the inputs of the end-to-end cases.
#
#   scripts/fuzz.sh [SECONDS]
#
# CLANGXX names the clang++ to build with (default clang++).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in
'' | *[!0-9]*)
    echo "usage: $0 [SECONDS]" >&2
    exit 2
    ;;
esac

build="build-fuzz"
cmake -S . -B "$build" \
    -DCMAKE_CXX_COMPILER="${CLANGXX:-clang++}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTENZOR_BUILD_FUZZERS=ON \
    -DTENZOR_BUILD_TESTS=OFF \
    -DTENZOR_WARNINGS_AS_ERRORS=ON
cmake --build "$build" --target tenzor_fuzz -j "$(nproc)"

# The seeds are the inputs of the end-to-end cases and the sample, copied
# afresh; the working corpus grows from them and is the only one written.
seeds="$build/seeds"
corpus="$build/corpus"
artifacts="$build/artifacts"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
for input in tests/cases/*/TENZOR.TXT; do
    cp "$input" "$seeds/$(basename "$(dirname "$input")")"
done
cp inputs/TENZOR.TXT "$seeds/sample"

log="$build/fuzz.log"
status=0
"$build/bin/tenzor_fuzz" \
    -max_total_time="$seconds" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -max_len=8192 \
    -dict=fuzz/tenzor.dict \
    -artifact_prefix="$artifacts/" \
    -print_final_stats=1 \
    "$corpus" "$seeds" 2>&1 | tee "$log" || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "fuzz: ${executions:-no} executions in ${seconds} s"

if [ "$status" -ne 0 ]; then
    echo "fuzz: the fuzzer ended with status $status; see $log and $artifacts/" >&2
    exit 1
fi
if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|==[0-9]+==WARNING' "$log"; then
    echo "fuzz: a sanitizer report is in $log" >&2
    exit 1
fi
if [ -z "$executions" ]; then
    echo "fuzz: the fuzzer gave no statistics; see $log" >&2
    exit 1
fi
