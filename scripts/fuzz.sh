#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset, in build/fuzz/) and fuzzes each
# of them in one process for SECONDS (default 60), side by side, as many at
# once as there are cores: tenzor_fuzz runs the program's whole main on
# each input, the others compare the number scanner, the value formatter
# and the input reader with references.
# Fails on any crash, difference, leak, timeout, out-of-memory or
# sanitizer report; the input that caused it is left in
# build/fuzz/artifacts/TARGET/.  Each target's working corpus,
# build/fuzz/corpus/TARGET, is kept between runs and starts from its seeds
# (fuzz/corpus/TARGET, and the inputs of the end-to-end cases for the
# targets that read whole files).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# CLANGXX names the clang++ to build with (default clang++), FUZZ_BUILD_JOBS
# the cores to build on and FUZZ_JOBS the targets to fuzz at once (default
# all the cores, for both).
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/targets.sh

seconds=${1:-60}
case "$seconds" in
'' | *[!0-9]*)
    echo "usage: $0 [SECONDS] [TARGET...]" >&2
    exit 2
    ;;
esac
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${fuzz_targets[@]}")
for target in "${targets[@]}"; do
    if ! fuzz_is_target "$target"; then
        echo "$0: no fuzz target $target; there are: ${fuzz_targets[*]}" >&2
        exit 2
    fi
done

fuzz_build_targets "${FUZZ_BUILD_JOBS:-$(nproc)}"

# Returns non-zero after saying why, when the run of $1 logged in $2 ended
# with status $3 or left a report of a fault.
check_run() {
    local target=$1 log=$2 status=$3
    if [ "$status" -ne 0 ]; then
        echo "fuzz: $target ended with status $status; see $log and $fuzz_build/artifacts/$target/" >&2
    elif grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|==[0-9]+==WARNING' "$log"; then
        echo "fuzz: $target left a sanitizer report in $log" >&2
    elif ! grep -q '^stat::number_of_executed_units:' "$log"; then
        echo "fuzz: $target gave no statistics; see $log" >&2
    else
        return 0
    fi
    tail -n 40 "$log" >&2
    return 1
}

# Fuzzes target $1 for the seconds asked, its output into its log.
fuzz_one() {
    local target=$1
    local seeds="$fuzz_build/seeds/$target"
    local corpus="$fuzz_build/corpus/$target"
    local artifacts="$fuzz_build/artifacts/$target"
    local log="$fuzz_build/logs/$target.log"
    local status=0
    # The options are words of their own.
    # shellcheck disable=SC2046
    "$fuzz_build/bin/$target" \
        -max_total_time="$seconds" \
        -timeout=10 \
        -rss_limit_mb=2048 \
        $(fuzz_target_options "$target") \
        -artifact_prefix="$artifacts/" \
        -print_final_stats=1 \
        "$corpus" "$seeds" >"$log" 2>&1 || status=$?
    echo "$status" >"$log.status"
}

for target in "${targets[@]}"; do
    fuzz_make_seeds "$target" "$fuzz_build/seeds/$target"
    mkdir -p "$fuzz_build/corpus/$target" "$fuzz_build/artifacts/$target" "$fuzz_build/logs"
    rm -f "$fuzz_build/logs/$target.log.status"
done
# Each target keeps a core busy, so no more of them run at once than
# there are cores.
at_once=${FUZZ_JOBS:-$(nproc)}
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$at_once" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
    log="$fuzz_build/logs/$target.log"
    status=$(cat "$log.status" 2>/dev/null || echo 1)
    if check_run "$target" "$log" "$status"; then
        executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
        echo "fuzz: $target: $executions executions in $seconds s ($rate a second), nothing found"
    else
        failed=1
    fi
done
exit "$failed"
