#!/usr/bin/env bash
# A fuzzing campaign: builds the fuzz targets in build/fuzz/ and runs each
# of them in turn for SECONDS on many cores, in libFuzzer's fork mode, and
# ends with one line a target: its executions and its findings (crashes,
# differences and sanitizer reports alike count as crashes; leaks,
# timeouts, out-of-memory).  Fails when anything was found.  A finding does
# not end the campaign: the input is saved in build/fuzz/artifacts/TARGET/
# and fuzzing goes on.  Each target's working corpus, build/fuzz/corpus/
# TARGET, is kept between campaigns, so a long campaign can be run in
# parts.
#
#   scripts/fuzz-campaign.sh [--jobs N] SECONDS [TARGET...]
#
# --jobs N: processes fuzzing at once (default: every core, nproc).
# CLANGXX names the clang++ to build with (default clang++).
#
# In fork mode libFuzzer counts only the executions of the jobs it has
# merged, and leaves out those still running at the end, so its own total
# falls short.  Each target here keeps the count of every process it runs
# in (the fuzzing jobs and libFuzzer's few merges of their finds) in a file
# of that process's own, and those are added up.
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/targets.sh

usage() {
    echo "usage: $0 [--jobs N] SECONDS [TARGET...]" >&2
    exit 2
}

jobs=$(nproc)
if [ "${1:-}" = "--jobs" ]; then
    [ $# -ge 2 ] || usage
    jobs=$2
    shift 2
fi
[ $# -ge 1 ] || usage
seconds=$1
shift
for number in "$seconds" "$jobs"; do
    case "$number" in
    '' | *[!0-9]* | 0) usage ;;
    esac
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${fuzz_targets[@]}")
for target in "${targets[@]}"; do
    if ! fuzz_is_target "$target"; then
        echo "$0: no fuzz target $target; there are: ${fuzz_targets[*]}" >&2
        exit 2
    fi
done

fuzz_build_targets "$jobs"

# Prints how many files in folder $1 start with $2 and are newer than $3.
count_new() {
    find "$1" -maxdepth 1 -type f -name "$2*" -newer "$3" | wc -l
}

summary=()
found=0
for target in "${targets[@]}"; do
    seeds="$fuzz_build/seeds/$target"
    corpus="$fuzz_build/corpus/$target"
    artifacts="$fuzz_build/artifacts/$target"
    log="$fuzz_build/logs/$target.campaign.log"
    runs="$fuzz_build/runs/$target"
    started="$fuzz_build/logs/$target.started"
    # libFuzzer's fork mode keeps its jobs' corpora and logs in a temporary
    # folder, here inside the build folder.
    scratch="$fuzz_build/tmp"
    fuzz_make_seeds "$target" "$seeds"
    rm -rf "$runs"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")" "$scratch" "$runs"
    touch "$started"
    # An artifact written in the same second as the stamp must count.
    sleep 1
    echo "campaign: $target for $seconds s on $jobs processes; log in $log"
    status=0
    # The options are words of their own.
    # shellcheck disable=SC2046
    TMPDIR="$scratch" TENZOR_FUZZ_RUNS_DIR="$PWD/$runs" "$fuzz_build/bin/$target" \
        -fork="$jobs" \
        -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" \
        -timeout=10 \
        -rss_limit_mb=1024 \
        $(fuzz_target_options "$target") \
        -artifact_prefix="$artifacts/" \
        "$corpus" "$seeds" >"$log" 2>&1 || status=$?

    # od prints two counts a line, and without -v would fold repeated lines.
    executions=$(find "$runs" -type f -name 'runs.*' -exec od -An -v -t u8 {} + |
        awk '{ for (i = 1; i <= NF; i++) total += $i } END { printf "%.0f", total }')
    crashes=$(count_new "$artifacts" crash- "$started")
    leaks=$(count_new "$artifacts" leak- "$started")
    timeouts=$(count_new "$artifacts" timeout- "$started")
    ooms=$(count_new "$artifacts" oom- "$started")
    line="$target: $executions executions, $crashes crashes, $leaks leaks, $timeouts timeouts, $ooms ooms"
    if [ $((crashes + leaks + timeouts + ooms)) -ne 0 ]; then
        line="$line; inputs in $artifacts/"
        found=1
    elif [ "$status" -ne 0 ]; then
        # Nothing saved, yet libFuzzer failed: say so rather than pass.
        line="$line; libFuzzer ended with status $status, see $log"
        found=1
    fi
    summary+=("$line")
done

echo
echo "campaign of $seconds s a target on $jobs processes:"
printf '  %s\n' "${summary[@]}"
exit "$found"
