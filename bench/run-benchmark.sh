#!/usr/bin/env bash
# Measures tenzor against the plain-way baseline (bench/baseline.cpp:
# fscanf and printf) and against a standard-library peer
# (bench/stdlib_peer.cpp: std::from_chars and std::to_chars).
#
#     bench/run-benchmark.sh [--smoke] [--runs N] [--no-linearity] [--no-micro]
#                            [--no-windows] [--windows-runs N]
#
# Builds the Release benchmarks (the bench preset, in build-bench), writes
# tensor files with the generator, puts each one as inputs/TENZOR.TXT beside
# a copy of tenzor in a temporary folder and checks that tenzor, the
# baseline and the peer print the same bytes on it.  The full run then
# times the programs in turn, RUNS times each, and prints the medians of
# their wall and CPU time and peak resident memory, and each figure with
# PASS or FAIL against its target, or REPORT where it has none:
#
#   100x1000x100   tenzor / baseline wall time, at most 0.07; peak memory at
#                  most the baseline's + 4 MiB; tenzor / peer wall time, at
#                  most 0.25
#   1000x10000x1   tenzor / baseline wall time, at most 0.13; peak memory at
#                  most 0.5 of the baseline's
#   pipe           tenzor | cat > /dev/null against tenzor > /dev/null on
#                  100x1000x100 (REPORT)
#   linearity      1000x1000x100, ten times the elements, at most eleven
#                  times the wall time of 100x1000x100
#   storage        the estimate of the storage against what it really takes,
#                  for shapes of tiny, empty, small and large rows, with the
#                  allocator of the build and with the system allocator: at
#                  least the real figure, at most 5 % + 1 MiB above it
#   micro          the number scanner, in the batches the reader asks for,
#                  and the value formatter on typical values, at most 9 ns
#                  a value each in the fastest of 10 repetitions (the
#                  median shown beside it); the reader handing the values
#                  out (REPORT)
#   windows        tenzor.exe / baseline.exe, both cross-built with MinGW,
#                  under Wine into a file on 100x1000x100, with and without
#                  Wine's start-up, measured with a program that does
#                  nothing (REPORT); tenzor.exe under Wine into a file on
#                  100x1000x100, less its own start-up (the same exe on
#                  1x1x1), against the Linux tenzor into a file, at most
#                  1.5; tenzor.exe's peak memory under Wine on
#                  1000x10000x1 against the Linux tenzor's, at most 1.3
#
# --smoke           tiny files, one run each, only the byte comparisons (for CI)
# --runs N          timed runs of each program on each file (default 7)
# --no-linearity    skip the file of 100,000,000 elements
# --no-micro        skip the micro-benchmarks
# --no-windows      skip the Windows figures
# --windows-runs N  timed runs of baseline.exe and of the programs it is
#                   measured with, and of the peak memory under Wine
#                   (default 3; the baseline takes half a minute a run under
#                   Wine); tenzor.exe against the Linux tenzor runs RUNS times
#
# A tool that is missing (GNU time, Google Benchmark, MinGW-w64, Wine) is
# reported with the Debian package that brings it, and the figures that
# need it are skipped; nothing is installed.  Exits 1 when the outputs
# differ or a step fails; missed targets are reported, not failed on.
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C

mode=full
runs=7
windows_runs=3
linearity=1
micro=1
windows=1
usage="usage: $0 [--smoke] [--runs N] [--no-linearity] [--no-micro] [--no-windows] [--windows-runs N]"
while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) mode=smoke ;;
    --runs)
        runs="${2:?--runs needs a number}"
        shift
        ;;
    --windows-runs)
        windows_runs="${2:?--windows-runs needs a number}"
        shift
        ;;
    --no-linearity) linearity=0 ;;
    --no-micro) micro=0 ;;
    --no-windows) windows=0 ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
    esac
    shift
done
for count in "$runs" "$windows_runs"; do
    case "$count" in
    '' | *[!0-9]* | 0)
        echo "$0: --runs and --windows-runs need a positive whole number" >&2
        exit 2
        ;;
    esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
bin="$build/bin"
jobs=6
step() { printf '\n==== %s\n' "$*"; }

summary=()
status=0

# Notes a tool that is missing and the Debian package that brings it.
missing() {
    local what=$1 package=$2 skipped=$3
    echo "MISSING: $what (Debian package $package): $skipped" >&2
    summary+=("MISSING  $what (Debian package $package): $skipped")
}

# ---- build
step "building (Release, bench preset, build-bench)"
(cd "$root" && cmake --preset bench >/dev/null) || {
    echo "FAIL: cmake --preset bench failed" >&2
    exit 1
}
# Returns (prints) the value of VARIABLE in the cache of build folder DIR.
cache_value() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1
}
allocator="$(cache_value "$build" TENZOR_ALLOCATOR_IN_USE)"
echo "tenzor's arrays come from: ${allocator:-unknown}"
targets=(tenzor baseline stdlib_peer generate_tensor)
if [ "$mode" = full ]; then
    targets+=(storage_check)
    if [ "$micro" = 1 ]; then
        if [[ "$(cache_value "$build" benchmark_DIR)" == *NOTFOUND* ||
            -z "$(cache_value "$build" benchmark_DIR)" ]]; then
            missing "Google Benchmark" libbenchmark-dev "no micro-benchmarks"
            micro=0
        else
            targets+=(tenzor_micro_bench)
        fi
    fi
fi
cmake --build "$build" --target "${targets[@]}" -j "$jobs" >/dev/null || {
    echo "FAIL: the build failed; rerun cmake --preset bench && cmake --build --preset bench" >&2
    exit 1
}

gnu_time=1
if [ "$mode" = full ] && ! /usr/bin/time -f %M true >/dev/null 2>&1; then
    missing "GNU time (/usr/bin/time)" time "no CPU times and no peak memory"
    gnu_time=0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tenzor-bench.XXXXXX")"
wineserver_started=""
# Ends the Wine server this run started, if any, and removes the files.
# shellcheck disable=SC2317  # run by the trap
clean_up() {
    if [ -n "$wineserver_started" ]; then
        WINEPREFIX="$wineserver_started" "$wineserver" -k 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap clean_up EXIT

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

# Compares the whole output of tenzor on the case in folder DIR, exit
# status included, with that of the yardstick NAME (baseline or
# stdlib_peer) on its file; returns 0 when they are the same.
compare() {
    local dir=$1 other=$2
    local name
    name="$(basename "$dir")"
    if cmp -s <("$dir/tenzor" </dev/null; echo "exit status $?") \
        <("$bin/$other" "$dir/inputs/TENZOR.TXT" </dev/null; echo "exit status $?"); then
        echo "same output: tenzor and $other on $name"
        return 0
    fi
    echo "FAIL: tenzor and $other print different bytes on $name" >&2
    return 1
}

# Compares tenzor with both yardsticks on the case in folder DIR.
compare_all() {
    local ok=0
    compare "$1" baseline || ok=1
    compare "$1" stdlib_peer || ok=1
    return "$ok"
}

# ---- smoke: the byte comparisons on tiny files
if [ "$mode" = smoke ]; then
    step "smoke: comparing the output of tenzor, the baseline and the peer"
    for shape in "2 3 4 1" "10 10 10 2" "3 5 1 3" "1 1 25 4" "4 3 0 5" "3 0 2 6"; do
        # shellcheck disable=SC2086
        dir="$(prepare $shape)"
        compare_all "$dir" || status=1
    done
    dir="$work/sample"
    mkdir -p "$dir/inputs"
    cp "$bin/tenzor" "$dir/tenzor"
    cp "$root/inputs/TENZOR.TXT" "$dir/inputs/TENZOR.TXT"
    compare_all "$dir" || status=1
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
# output to /dev/null, and appends "wall cpu peak_kib" to file LOG; cpu and
# peak are -1 without GNU time.
measure() {
    local log=$1
    shift
    local stats="$work/time.txt"
    local start end user=-1 sys=0 peak=-1 code=0
    start=$EPOCHREALTIME
    if [ "$gnu_time" = 1 ]; then
        /usr/bin/time -f "%U %S %M %x" -o "$stats" "$@" </dev/null >/dev/null || true
        end=$EPOCHREALTIME
        # GNU time puts a line of its own before the figures when the command fails.
        read -r user sys peak code < <(tail -n 1 "$stats")
    else
        "$@" </dev/null >/dev/null || code=$?
        end=$EPOCHREALTIME
    fi
    if [ "$code" != 0 ]; then
        echo "FAIL: $* exited with status $code" >&2
        exit 1
    fi
    awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v p="$peak" \
        'BEGIN { printf "%.6f %.3f %d\n", e - s, (u < 0) ? -1 : u + y, p }' >>"$log"
}

# Appends the wall time of one run of COMMAND... to file LOG; the command
# names its own input and output.
measure_wall() {
    local log=$1
    shift
    local start end
    start=$EPOCHREALTIME
    "$@" || {
        echo "FAIL: $* failed" >&2
        exit 1
    }
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }' >>"$log"
}

# Prints "wall cpu peak_kib", the medians of the runs in file LOG.
medians() {
    local log=$1
    printf '%s %s %s\n' "$(cut -d' ' -f1 "$log" | median)" "$(cut -d' ' -f2 "$log" | median)" \
        "$(cut -d' ' -f3 "$log" | median)"
}

# Prints the value of the awk expression EXPRESSION over the variables
# a and b, with FORMAT.
compute() {
    awk -v a="$1" -v b="$2" "BEGIN { printf \"$3\", $4 }"
}

# Prints PASS when the comparison "A OP B" holds, FAIL otherwise, and SKIP
# when A is "n/a".
verdict() {
    if [ "$1" = n/a ]; then
        echo SKIP
        return
    fi
    awk -v a="$1" -v b="$3" -v op="$2" 'BEGIN {
        ok = (op == "<=") ? (a <= b) : (op == ">=") ? (a >= b) : 0
        print ok ? "PASS" : "FAIL" }'
}

# Prints a table line of PROGRAM's medians WALL, CPU and PEAK (KiB).
table_line() {
    awk -v n="$1" -v w="$2" -v c="$3" -v m="$4" 'BEGIN {
        printf "%-12s %12.4f %12s %14s\n", n, w, (c < 0) ? "n/a" : sprintf("%.3f", c),
            (m < 0) ? "n/a" : sprintf("%.1f", m / 1024) }'
}

# Times tenzor, the baseline and, with PEER set to 1, the peer in turn on
# the case in folder DIR, RUNS times each, and prints their figures.  Sets
# the medians in case_tenzor, case_baseline and case_peer ("wall cpu peak").
case_tenzor=""
case_baseline=""
case_peer=""
time_case() {
    local dir=$1 peer=$2
    local name
    name="$(basename "$dir")"
    local tlog="$work/$name.tenzor" blog="$work/$name.baseline" plog="$work/$name.peer"
    : >"$tlog"
    : >"$blog"
    : >"$plog"
    for ((r = 0; r < runs; r++)); do
        measure "$tlog" "$dir/tenzor"
        measure "$blog" "$bin/baseline" "$dir/inputs/TENZOR.TXT"
        if [ "$peer" = 1 ]; then
            measure "$plog" "$bin/stdlib_peer" "$dir/inputs/TENZOR.TXT"
        fi
    done
    case_tenzor="$(medians "$tlog")"
    case_baseline="$(medians "$blog")"
    printf '%-12s %12s %12s %14s\n' "" "wall s" "cpu s" "peak RSS MiB"
    # shellcheck disable=SC2086
    table_line tenzor $case_tenzor
    # shellcheck disable=SC2086
    table_line baseline $case_baseline
    if [ "$peer" = 1 ]; then
        case_peer="$(medians "$plog")"
        # shellcheck disable=SC2086
        table_line stdlib_peer $case_peer
    fi
}

# Prints field N (1 wall, 2 cpu, 3 peak) of the medians MEDIANS, or n/a
# for a figure that was not measured.
field() {
    local value
    value="$(echo "$1" | cut -d' ' -f"$2")"
    if [ "${value#-}" != "$value" ]; then
        echo n/a
    else
        echo "$value"
    fi
}

dir_wide="$(prepare 100 1000 100 11)"
dir_tall="$(prepare 1000 10000 1 12)"

# ---- 100x1000x100
step "$(basename "$dir_wide"): $runs runs of each, in turn"
if compare_all "$dir_wide"; then
    time_case "$dir_wide" 1
    tw="$(field "$case_tenzor" 1)"
    bw="$(field "$case_baseline" 1)"
    pw="$(field "$case_peer" 1)"
    tm="$(field "$case_tenzor" 3)"
    bm="$(field "$case_baseline" 3)"
    ratio="$(compute "$tw" "$bw" "%.4f" "a / b")"
    peer_ratio="$(compute "$tw" "$pw" "%.4f" "a / b")"
    extra=n/a
    if [ "$tm" != n/a ]; then
        extra="$(compute "$tm" "$bm" "%.2f" "(a - b) / 1024")"
    fi
    echo "tenzor / baseline wall $ratio, tenzor / peer wall $peer_ratio, peak $extra MiB more"
    summary+=("$(verdict "$ratio" "<=" 0.07)  100x1000x100 wall time vs baseline: $ratio (target at most 0.07)")
    summary+=("$(verdict "$extra" "<=" 4)  100x1000x100 peak memory: baseline's + $extra MiB (target at most + 4 MiB)")
    summary+=("$(verdict "$peer_ratio" "<=" 0.25)  100x1000x100 wall time vs stdlib peer: $peer_ratio (target at most 0.25)")
else
    status=1
fi

# ---- 1000x10000x1
step "$(basename "$dir_tall"): $runs runs of each, in turn"
if compare_all "$dir_tall"; then
    time_case "$dir_tall" 0
    tw="$(field "$case_tenzor" 1)"
    bw="$(field "$case_baseline" 1)"
    tm="$(field "$case_tenzor" 3)"
    bm="$(field "$case_baseline" 3)"
    ratio="$(compute "$tw" "$bw" "%.4f" "a / b")"
    peak_ratio=n/a
    if [ "$tm" != n/a ]; then
        peak_ratio="$(compute "$tm" "$bm" "%.4f" "a / b")"
    fi
    echo "tenzor / baseline wall $ratio, peak $peak_ratio"
    summary+=("$(verdict "$ratio" "<=" 0.13)  1000x10000x1 wall time vs baseline: $ratio (target at most 0.13)")
    summary+=("$(verdict "$peak_ratio" "<=" 0.5)  1000x10000x1 peak memory vs baseline: $peak_ratio (target at most 0.5)")
else
    status=1
fi

# ---- into a pipe
step "$(basename "$dir_wide") into a pipe and into /dev/null: $runs runs of each, in turn"
null_log="$work/pipe.null"
pipe_log="$work/pipe.pipe"
: >"$null_log"
: >"$pipe_log"
# Runs tenzor of the case in folder DIR into a pipe to cat.
# shellcheck disable=SC2317  # run by measure_wall
into_pipe() {
    "$1/tenzor" </dev/null | cat >/dev/null
}
# Runs tenzor of the case in folder DIR into /dev/null.
# shellcheck disable=SC2317  # run by measure_wall
into_null() {
    "$1/tenzor" </dev/null >/dev/null
}
for ((r = 0; r < runs; r++)); do
    measure_wall "$null_log" into_null "$dir_wide"
    measure_wall "$pipe_log" into_pipe "$dir_wide"
done
null_wall="$(median <"$null_log")"
pipe_wall="$(median <"$pipe_log")"
pipe_extra="$(compute "$pipe_wall" "$null_wall" "%+.1f" "100 * (a - b) / b")"
echo "into /dev/null $null_wall s, into a pipe $pipe_wall s: $pipe_extra %"
summary+=("REPORT  100x1000x100 into a pipe: $pipe_wall s, into /dev/null: $null_wall s ($pipe_extra % in the pipe)")

# ---- linearity
if [ "$linearity" = 1 ]; then
    dir_big="$(prepare 1000 1000 100 13)"
    step "$(basename "$dir_big"): ten times the elements of $(basename "$dir_wide")"
    compare "$dir_big" baseline || status=1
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
    factor="$(compute "$big_wall" "$small_wall" "%.2f" "a / b")"
    cpu_factor=n/a
    if [ "$gnu_time" = 1 ]; then
        cpu_factor="$(compute "$big_cpu" "$small_cpu" "%.2f" "(b > 0) ? a / b : 0")"
    fi
    awk -v bw="$big_wall" -v sw="$small_wall" -v bp="$big_peak" -v sp="$small_peak" \
        'BEGIN { printf "tenzor wall: %.4f s on 10^8 elements, %.4f s on 10^7; peak RSS %s and %s MiB\n",
            bw, sw, (bp < 0) ? "n/a" : sprintf("%.1f", bp / 1024), (sp < 0) ? "n/a" : sprintf("%.1f", sp / 1024) }'
    echo "time(10x elements) / time(1x): wall $factor, cpu $cpu_factor"
    summary+=("$(verdict "$factor" "<=" 11)  linearity: 10x the elements takes ${factor}x the wall time (target at most 11x)")
fi

# ---- the storage estimate
step "the storage estimate against what the storage takes"
# Shapes of 10^7 one-element rows, of as many empty rows, of rows at the
# end of the small blocks and past it, of middle arrays of one row, and of
# a few large rows and one huge row.
storage_shapes=("1000 10000 1" "1000 10000 0" "1000 1000 16" "1000 1000 17" "100 1000 100"
    "1 10000000 1" "100000 10 10" "10 10 100000" "1 1 10000000")
storage_builds=("$build")
if [ "$allocator" != system ]; then
    # The system allocator's figures, from a build of the one tool with it.
    system_build="$root/build-bench-system"
    if cmake -S "$root" -B "$system_build" -DCMAKE_BUILD_TYPE=Release -DTENZOR_ALLOCATOR=system \
        -DTENZOR_BUILD_BENCHMARKS=ON -DTENZOR_BUILD_TESTS=OFF >/dev/null &&
        cmake --build "$system_build" --target storage_check -j "$jobs" >/dev/null; then
        storage_builds+=("$system_build")
    else
        echo "FAIL: the build with the system allocator failed" >&2
        status=1
    fi
fi
printf '%-14s %-9s %14s %14s %9s\n' shape allocator "estimate MiB" "real MiB" above
for storage_build in "${storage_builds[@]}"; do
    build_allocator="$(cache_value "$storage_build" TENZOR_ALLOCATOR_IN_USE)"
    worst=""
    for shape in "${storage_shapes[@]}"; do
        # shellcheck disable=SC2086
        if ! read -r estimate real < <("$storage_build/bin/storage_check" $shape); then
            echo "FAIL: storage_check $shape failed" >&2
            status=1
            continue
        fi
        awk -v s="${shape// /x}" -v a="$build_allocator" -v e="$estimate" -v r="$real" 'BEGIN {
            printf "%-14s %-9s %14.1f %14.1f %8.2f%%\n", s, a, e / 1048576, r / 1048576, 100 * (e - r) / r }'
        line="$(awk -v e="$estimate" -v r="$real" 'BEGIN {
            ok = e >= r && e <= r * 1.05 + 1048576
            printf "%s %.2f", ok ? "PASS" : "FAIL", 100 * (e - r) / r }')"
        if [ "${line%% *}" = FAIL ]; then
            worst="FAIL  storage estimate, $build_allocator, ${shape// /x}: ${line#* } % above the real figure (target 0 to 5 % + 1 MiB above)"
            summary+=("$worst")
        fi
    done
    if [ -z "$worst" ]; then
        summary+=("PASS  storage estimate, $build_allocator allocator: at least the real figure and at most 5 % + 1 MiB above it on ${#storage_shapes[@]} shapes")
    fi
done

# ---- micro-benchmarks
if [ "$micro" = 1 ]; then
    step "micro-benchmarks (10 repetitions each)"
    json="$work/micro.json"
    # In the work folder, where the reader's benchmark writes its file.
    (cd "$work" && "$bin/tenzor_micro_bench" --benchmark_repetitions=10 \
        --benchmark_format=json) >"$json" 2>/dev/null || {
        echo "FAIL: tenzor_micro_bench failed" >&2
        status=1
    }
    while read -r verdict_line; do
        summary+=("$verdict_line")
    done < <(python3 - "$json" <<'EOF'
import json, sys

# Prints the ns per value of each benchmark, the fastest of its
# repetitions and their median, on standard error, and a verdict line for
# the scanner and the formatter on typical values on standard output.
# The verdicts go by the fastest repetition: on a shared machine the
# others' work only ever slows a repetition down, so the fastest is the
# nearest to what the code takes on a quiet one.  The median is shown
# beside it.
try:
    with open(sys.argv[1]) as f:
        data = json.load(f)
except (OSError, ValueError):
    sys.exit(0)
repetitions = {}
for b in data.get("benchmarks", []):
    if b.get("run_type") != "iteration" or "items_per_second" not in b:
        continue
    name = b.get("run_name", b["name"])
    repetitions.setdefault(name, []).append(1e9 / b["items_per_second"])
verdicts = []
for name, times in repetitions.items():
    times.sort()
    fastest = times[0]
    median = times[len(times) // 2] if len(times) % 2 else (
        times[len(times) // 2 - 1] + times[len(times) // 2]) / 2
    print("%-44s %8.2f ns/value fastest, %8.2f median" % (name, fastest, median),
          file=sys.stderr)
    # The verdicts go to the routines the program runs: the scanner's
    # batches, as the reader asks for them, and the formatter's rows.  The
    # reader's figure adds its handing the values out one by one; the other
    # names, and those with a version after a slash, are for comparison.
    if name == "BM_scan_elements_typical":
        verdicts.append(("scanner", fastest, median, 9))
    elif name == "BM_format_typical":
        verdicts.append(("formatter", fastest, median, 9))
    elif name == "BM_read_element_typical":
        verdicts.append(("reader, scanning and handing out", fastest, median, None))
for what, fastest, median, target in verdicts:
    figures = "%.2f ns per value on typical values at the fastest, %.2f median" % (
        fastest, median)
    if target is None:
        print("REPORT  %s: %s" % (what, figures))
    else:
        print("%s  %s: %s (target at most %d ns)"
              % ("PASS" if fastest <= target else "FAIL", what, figures, target))
EOF
    )
fi

# ---- Windows, under Wine
wine="${WINE:-/usr/lib/wine/wine64}"
wineserver="$(dirname "$wine")/wineserver"
if [ "$windows" = 1 ]; then
    step "Windows: tenzor.exe and baseline.exe under Wine, into a file, $windows_runs runs of each; tenzor.exe and the Linux tenzor, $runs runs of each"
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
        missing "MinGW-w64" g++-mingw-w64-x86-64-posix "no Windows figures"
        windows=0
    elif [ ! -x "$wine" ]; then
        missing "Wine ($wine)" wine64 "no Windows figures"
        windows=0
    fi
fi
if [ "$windows" = 1 ]; then
    win_build="$root/build-bench-win"
    if ! { cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTENZOR_BUILD_BENCHMARKS=ON -DTENZOR_BUILD_TESTS=OFF \
        >/dev/null && cmake --build "$win_build" --target tenzor baseline do_nothing -j "$jobs" \
        >/dev/null; }; then
        echo "FAIL: the Windows build failed" >&2
        status=1
        windows=0
    fi
fi
if [ "$windows" = 1 ]; then
    prefix="$win_build/wineprefix"
    # The prefix is made on the first run, and the server kept up between
    # the runs, so that neither counts in the start-up.
    sh "$root/cmake/wine-run.sh" "$prefix" "$win_build/bin/do_nothing.exe" </dev/null
    export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    # The server of that first run ends a few seconds after it; the one
    # that stays is started once it has.
    "$wineserver" -w
    "$wineserver" -p
    wineserver_started="$prefix"
    win_dir="$work/windows"
    mkdir -p "$win_dir/inputs"
    cp "$win_build/bin/tenzor.exe" "$win_dir/tenzor.exe"
    cp "$dir_wide/inputs/TENZOR.TXT" "$win_dir/inputs/TENZOR.TXT"
    # The same exe on a tensor of one element, for its own start-up, and on
    # the tall tensor, for its memory.
    win_one="$work/windows-1x1x1"
    win_tall="$work/windows-$(basename "$dir_tall")"
    mkdir -p "$win_one/inputs" "$win_tall/inputs"
    cp "$win_build/bin/tenzor.exe" "$win_one/tenzor.exe"
    cp "$win_build/bin/tenzor.exe" "$win_tall/tenzor.exe"
    "$bin/generate_tensor" 1 1 1 14 "$win_one/inputs/TENZOR.TXT"
    cp "$dir_tall/inputs/TENZOR.TXT" "$win_tall/inputs/TENZOR.TXT"
    # Runs the Windows program PROGRAM with ARGUMENT... in the Windows case
    # folder, its output into file OUT; appends its exit status to OUT.
    # shellcheck disable=SC2317  # run by measure_wall
    run_windows() {
        local out=$1
        shift
        local code=0
        (cd "$win_dir" && "$wine" "$@" </dev/null >"$out" 2>/dev/null) || code=$?
        echo "exit status $code" >>"$out"
    }
    # Runs the Linux tenzor of the case in folder DIR, its output into
    # file OUT.
    # shellcheck disable=SC2317  # run by measure_wall
    into_file() {
        "$1/tenzor" </dev/null >"$2"
    }
    wt_log="$work/win.tenzor"
    wb_log="$work/win.baseline"
    ws_log="$work/win.start"
    wo_log="$work/win.one"
    lf_log="$work/linux.file"
    : >"$wt_log"
    : >"$wb_log"
    : >"$ws_log"
    : >"$wo_log"
    : >"$lf_log"
    same=1
    for ((r = 0; r < windows_runs; r++)); do
        measure_wall "$wt_log" run_windows "$work/win.tenzor.out" "$win_dir/tenzor.exe"
        measure_wall "$wb_log" run_windows "$work/win.baseline.out" \
            "$win_build/bin/baseline.exe" 'inputs\TENZOR.TXT'
        measure_wall "$ws_log" run_windows "$work/win.start.out" "$win_build/bin/do_nothing.exe"
        if ! cmp -s "$work/win.tenzor.out" "$work/win.baseline.out"; then
            # Kept for a look: the two outputs of the run, each ending in
            # its exit status.
            same=0
            kept="$win_build/differing-run-$r"
            mkdir -p "$kept"
            cp "$work/win.tenzor.out" "$work/win.baseline.out" "$kept/"
            echo "run $((r + 1)): $(cmp "$kept/win.tenzor.out" "$kept/win.baseline.out" 2>&1 | head -n 1);" \
                "tenzor.exe: $(tail -c 40 "$kept/win.tenzor.out" | tail -n 1)," \
                "baseline.exe: $(tail -c 40 "$kept/win.baseline.out" | tail -n 1); kept in $kept" >&2
        fi
    done
    # tenzor.exe against the Linux tenzor, both into a file: they take a
    # second or less, so they run as often as the Linux figures, in turn.
    wf_log="$work/win.file"
    : >"$wf_log"
    for ((r = 0; r < runs; r++)); do
        measure_wall "$wf_log" run_windows "$work/win.file.out" "$win_dir/tenzor.exe"
        measure_wall "$wo_log" run_windows "$work/win.one.out" "$win_one/tenzor.exe"
        measure_wall "$lf_log" into_file "$dir_wide" "$work/linux.file.out"
    done
    wt="$(median <"$wt_log")"
    if [ "$same" = 1 ]; then
        echo "same output: tenzor.exe and baseline.exe on $(basename "$dir_wide")"
        wb="$(median <"$wb_log")"
        wstart="$(median <"$ws_log")"
        with_start="$(compute "$wt" "$wb" "%.4f" "a / b")"
        without_start="$(awk -v t="$wt" -v b="$wb" -v s="$wstart" 'BEGIN { printf "%.4f", (t - s) / (b - s) }')"
        echo "tenzor.exe $wt s, baseline.exe $wb s, a program that does nothing $wstart s"
        summary+=("REPORT  Windows under Wine, 100x1000x100 into a file: tenzor.exe / baseline.exe $with_start with Wine's start-up ($wstart s), $without_start without")
    else
        echo "FAIL: tenzor.exe and baseline.exe print different bytes on $(basename "$dir_wide")" >&2
        status=1
    fi
    # The Windows program prints the Linux one's bytes, each line ending in
    # CR LF.
    if cmp -s "$work/win.file.out" <(sed 's/$/\r/' "$work/linux.file.out"; echo "exit status 0"); then
        wf="$(median <"$wf_log")"
        wone="$(median <"$wo_log")"
        lf="$(median <"$lf_log")"
        win_ratio="$(awk -v t="$wf" -v s="$wone" -v l="$lf" 'BEGIN { printf "%.4f", (t - s) / l }')"
        echo "tenzor.exe $wf s on $(basename "$dir_wide"), $wone s on 1x1x1; Linux tenzor $lf s, into a file"
        summary+=("$(verdict "$win_ratio" "<=" 1.5)  Windows under Wine, 100x1000x100 into a file: tenzor.exe less its start-up on 1x1x1 ($wone s) / Linux tenzor: $win_ratio (target at most 1.5)")
    else
        echo "FAIL: tenzor.exe and the Linux tenzor print different text on $(basename "$dir_wide")" >&2
        status=1
    fi
    # Peak memory on the tall tensor, the Windows program's and the Linux one's.
    if [ "$gnu_time" = 1 ]; then
        wm_log="$work/win.tall"
        lm_log="$work/linux.tall"
        : >"$wm_log"
        : >"$lm_log"
        for ((r = 0; r < windows_runs; r++)); do
            measure "$wm_log" "$wine" "$win_tall/tenzor.exe"
            measure "$lm_log" "$dir_tall/tenzor"
        done
        wm="$(field "$(medians "$wm_log")" 3)"
        lm="$(field "$(medians "$lm_log")" 3)"
        win_peak_ratio="$(compute "$wm" "$lm" "%.4f" "a / b")"
        awk -v w="$wm" -v l="$lm" 'BEGIN {
            printf "peak RSS on 1000x10000x1: tenzor.exe under Wine %.1f MiB, Linux tenzor %.1f MiB\n", w / 1024, l / 1024 }'
        summary+=("$(verdict "$win_peak_ratio" "<=" 1.3)  Windows under Wine, 1000x10000x1 peak memory vs Linux tenzor: $win_peak_ratio (target at most 1.3)")
    fi
fi

step "targets"
for line in "${summary[@]}"; do
    echo "$line"
done
if [ "$status" != 0 ]; then
    echo "FAIL: the outputs differ or a run failed" >&2
fi
exit "$status"
