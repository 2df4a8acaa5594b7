#!/usr/bin/env bash
# Measures tenzor against the plain-way baseline (bench/baseline.cpp).
#
#     bench/run-benchmark.sh [--smoke] [--runs N] [--no-linearity] [--no-micro]
#
# Builds the Release benchmarks (the bench preset, in build-bench), writes
# tensor files with the generator, puts each one as inputs/TENZOR.TXT beside
# a copy of tenzor in a temporary folder and checks that tenzor and the
# baseline print the same bytes on it.  The full run then times the two in
# turn on the files of 10,000,000 elements and prints the median wall and
# CPU time and the peak resident memory of each, tenzor's time on ten times
# the elements against one time, and the micro-benchmarks of the number
# scanner and the value formatter, each figure with PASS or FAIL against
# its target.
#
# --smoke        tiny files, one run each, only the byte comparison (for CI)
# --runs N       timed runs of each program on each file (default 7)
# --no-linearity skip the file of 100,000,000 elements
# --no-micro     skip the micro-benchmarks
#
# Exits 1 when the outputs differ or a step fails; missed targets are
# reported, not failed on.
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C

mode=full
runs=7
linearity=1
micro=1
while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) mode=smoke ;;
    --runs)
        runs="${2:?--runs needs a number}"
        shift
        ;;
    --no-linearity) linearity=0 ;;
    --no-micro) micro=0 ;;
    *)
        echo "usage: $0 [--smoke] [--runs N] [--no-linearity] [--no-micro]" >&2
        exit 2
        ;;
    esac
    shift
done
case "$runs" in
'' | *[!0-9]* | 0)
    echo "$0: --runs needs a positive whole number" >&2
    exit 2
    ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build-bench/bin"
step() { printf '\n==== %s\n' "$*"; }

# ---- build
step "building (Release, bench preset, build-bench)"
targets=(tenzor baseline generate_tensor)
if [ "$mode" = full ] && [ "$micro" = 1 ]; then
    targets+=(tenzor_micro_bench)
fi
(cd "$root" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target "${targets[@]}" -j "$(nproc)" >/dev/null) || {
    echo "FAIL: the build failed; rerun cmake --preset bench && cmake --build --preset bench" >&2
    exit 1
}

if [ "$mode" = full ] && [ ! -x /usr/bin/time ]; then
    step "installing GNU time (for the peak resident memory)"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q time >/dev/null 2>&1 ||
        { apt-get update -q >/dev/null && apt-get install -y -q time >/dev/null; } ||
        { echo "FAIL: /usr/bin/time is missing and could not be installed" >&2; exit 1; }
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tenzor-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Returns (prints) the folder of the case of shape MxNxO with its file
# written from seed SEED and a copy of tenzor beside it.
prepare() {
    local m=$1 n=$2 o=$3 seed=$4
    local dir="$work/${m}x${n}x${o}"
    mkdir -p "$dir/inputs"
    cp "$bin/tenzor" "$dir/tenzor"
    "$bin/generate_tensor" "$m" "$n" "$o" "$seed" "$dir/inputs/TENZOR.TXT"
    echo "$dir"
}

# Compares the whole output of tenzor and of the baseline on the case in
# folder DIR, exit status included; returns 0 when they are the same.
compare() {
    local dir=$1
    local name
    name="$(basename "$dir")"
    if cmp <("$dir/tenzor" </dev/null; echo "exit status $?") \
        <("$bin/baseline" "$dir/inputs/TENZOR.TXT" </dev/null; echo "exit status $?"); then
        echo "same output: $name"
        return 0
    fi
    echo "FAIL: tenzor and the baseline print different bytes on $name" >&2
    return 1
}

# ---- smoke: the byte comparison on tiny files
if [ "$mode" = smoke ]; then
    step "smoke: comparing the output of tenzor and the baseline"
    status=0
    for shape in "2 3 4 1" "10 10 10 2" "3 5 1 3" "1 1 25 4"; do
        # shellcheck disable=SC2086
        dir="$(prepare $shape)"
        compare "$dir" || status=1
    done
    dir="$work/sample"
    mkdir -p "$dir/inputs"
    cp "$bin/tenzor" "$dir/tenzor"
    cp "$root/inputs/TENZOR.TXT" "$dir/inputs/TENZOR.TXT"
    compare "$dir" || status=1
    if [ "$status" = 0 ]; then
        echo "PASS: the outputs are the same"
    fi
    exit "$status"
fi

# Prints the median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) exit 1
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs COMMAND... once with standard input from /dev/null and standard
# output to /dev/null, and appends "wall cpu peak_kib" to file LOG.
measure() {
    local log=$1
    shift
    local stats="$work/time.txt"
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S %M %x" -o "$stats" "$@" </dev/null >/dev/null || true
    end=$EPOCHREALTIME
    # GNU time puts a line of its own before the figures when the command fails.
    read -r user sys peak status < <(tail -n 1 "$stats")
    if [ "$status" != 0 ]; then
        echo "FAIL: $* exited with status $status" >&2
        exit 1
    fi
    awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v p="$peak" \
        'BEGIN { printf "%.6f %.3f %d\n", e - s, u + y, p }' >>"$log"
}

# Prints "wall cpu peak_kib", the medians of the runs in file LOG.
medians() {
    local log=$1
    printf '%s %s %s\n' "$(cut -d' ' -f1 "$log" | median)" "$(cut -d' ' -f2 "$log" | median)" \
        "$(cut -d' ' -f3 "$log" | median)"
}

# Prints PASS when the comparison "A OP B" holds, FAIL otherwise.
verdict() {
    awk -v a="$1" -v b="$3" -v op="$2" 'BEGIN {
        ok = (op == "<=") ? (a <= b) : 0
        print ok ? "PASS" : "FAIL" }'
}

summary=()
status=0

# Times tenzor and the baseline in turn on the case in folder DIR, RUNS
# times each, and prints their figures against the targets: wall-time
# ratio at most MAX_RATIO, peak memory at most the baseline's + 4 MiB.
benchmark_case() {
    local dir=$1 max_ratio=$2
    local name
    name="$(basename "$dir")"
    step "$name: $runs runs of each, in turn"
    compare "$dir" || {
        status=1
        return
    }
    local tlog="$work/$name.tenzor" blog="$work/$name.baseline"
    : >"$tlog"
    : >"$blog"
    for ((r = 0; r < runs; r++)); do
        measure "$tlog" "$dir/tenzor"
        measure "$blog" "$bin/baseline" "$dir/inputs/TENZOR.TXT"
    done
    local tw tc tm bw bc bm
    read -r tw tc tm <<<"$(medians "$tlog")"
    read -r bw bc bm <<<"$(medians "$blog")"
    local wall_ratio cpu_ratio extra
    wall_ratio=$(awk -v a="$tw" -v b="$bw" 'BEGIN { printf "%.4f", a / b }')
    cpu_ratio=$(awk -v a="$tc" -v b="$bc" 'BEGIN { printf "%.4f", (b > 0) ? a / b : 0 }')
    extra=$(awk -v a="$tm" -v b="$bm" 'BEGIN { printf "%.2f", (a - b) / 1024 }')
    printf '%-10s %12s %12s %14s\n' "" "wall s" "cpu s" "peak RSS MiB"
    awk -v w="$tw" -v c="$tc" -v m="$tm" 'BEGIN { printf "%-10s %12.4f %12.3f %14.1f\n", "tenzor", w, c, m / 1024 }'
    awk -v w="$bw" -v c="$bc" -v m="$bm" 'BEGIN { printf "%-10s %12.4f %12.3f %14.1f\n", "baseline", w, c, m / 1024 }'
    printf '%-10s %12s %12s %14s\n' "ratio" "$wall_ratio" "$cpu_ratio" "${extra} more"
    local v1 v2
    v1=$(verdict "$wall_ratio" "<=" "$max_ratio")
    v2=$(verdict "$extra" "<=" 4)
    summary+=("$v1  $name wall time vs baseline: $wall_ratio (target at most $max_ratio)")
    summary+=("$v2  $name peak memory: baseline's + $extra MiB (target at most + 4 MiB)")
}

dir_wide="$(prepare 100 1000 100 11)"
dir_tall="$(prepare 1000 10000 1 12)"
benchmark_case "$dir_wide" 0.12
benchmark_case "$dir_tall" 0.30

if [ "$linearity" = 1 ]; then
    dir_big="$(prepare 1000 1000 100 13)"
    step "$(basename "$dir_big"): ten times the elements of $(basename "$dir_wide")"
    compare "$dir_big" || status=1
    biglog="$work/big.tenzor"
    smalllog="$work/small.tenzor"
    : >"$biglog"
    : >"$smalllog"
    for ((r = 0; r < runs; r++)); do
        measure "$biglog" "$dir_big/tenzor"
        measure "$smalllog" "$dir_wide/tenzor"
    done
    read -r big_wall big_cpu big_peak <<<"$(medians "$biglog")"
    read -r small_wall small_cpu small_peak <<<"$(medians "$smalllog")"
    factor=$(awk -v a="$big_wall" -v b="$small_wall" 'BEGIN { printf "%.2f", a / b }')
    cpu_factor=$(awk -v a="$big_cpu" -v b="$small_cpu" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    awk -v bw="$big_wall" -v sw="$small_wall" -v bp="$big_peak" -v sp="$small_peak" \
        'BEGIN { printf "tenzor wall: %.4f s on 10^8 elements, %.4f s on 10^7; peak RSS %.1f and %.1f MiB\n", bw, sw, bp / 1024, sp / 1024 }'
    echo "time(10x elements) / time(1x): wall $factor, cpu $cpu_factor"
    summary+=("$(verdict "$factor" "<=" 11)  linearity: 10x the elements takes ${factor}x the wall time (target at most 11x)")
fi

if [ "$micro" = 1 ]; then
    step "micro-benchmarks (median of 5 repetitions)"
    json="$work/micro.json"
    "$bin/tenzor_micro_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_format=json >"$json" 2>/dev/null || {
        echo "FAIL: tenzor_micro_bench failed" >&2
        status=1
    }
    while read -r verdict_line; do
        summary+=("$verdict_line")
    done < <(python3 - "$json" <<'EOF'
import json, sys

# Prints the ns per value of each benchmark's median on standard error,
# and a verdict line for the scanner and the formatter on typical values
# on standard output.
try:
    with open(sys.argv[1]) as f:
        data = json.load(f)
except (OSError, ValueError):
    sys.exit(0)
verdicts = []
for b in data.get("benchmarks", []):
    if b.get("aggregate_name") != "median" or "items_per_second" not in b:
        continue
    name = b.get("run_name", b["name"])
    ns = 1e9 / b["items_per_second"]
    print("%-40s %8.2f ns/value" % (name, ns), file=sys.stderr)
    if "typical" in name:
        if "scan" in name:
            verdicts.append(("scanner", ns, 25))
        elif "format" in name:
            verdicts.append(("formatter", ns, 20))
for what, ns, target in verdicts:
    print("%s  %s: %.2f ns per value on typical values (target at most %d ns)"
          % ("PASS" if ns <= target else "FAIL", what, ns, target))
EOF
    )
fi

step "targets"
for line in "${summary[@]}"; do
    echo "$line"
done
if [ "$status" != 0 ]; then
    echo "FAIL: the outputs differ or a run failed" >&2
fi
exit "$status"
