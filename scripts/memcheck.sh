#!/usr/bin/env bash
# Runs every end-to-end case (tests/cases/*) under valgrind's memcheck with
# the memcheck preset's build in build/memcheck/: a release build that
# keeps its debug information, whose arrays come from the system
# allocator, the one valgrind watches, in a program linked against the
# shared C library, whose malloc valgrind can replace.
# Fails on any memory error and on any block definitely or indirectly
# lost; "still reachable" is allowed, since the input file stays open to
# the end of the process on purpose.  Valgrind writes to its own log files,
# so the cases' checks of standard error stay as strict as ever.
#
#   scripts/memcheck.sh [CASE_FOLDER...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="build/memcheck"
cmake --preset memcheck
cmake --build --preset memcheck -j "$(nproc)"

logs="$build/memcheck-logs"
rm -rf "$logs"
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

# Valgrind's status when it found something, which no case expects.
error_status=99
launcher=(
    --launcher valgrind
    --launcher=--tool=memcheck
    "--launcher=--error-exitcode=$error_status"
    --launcher=--leak-check=full
    "--launcher=--show-leak-kinds=definite,indirect"
    "--launcher=--errors-for-leak-kinds=definite,indirect"
    --launcher=--track-origins=yes
    --launcher=--track-fds=no
    --launcher=--log-file="$logs/%q{TENZOR_CASE}.%p.log"
)

if [ "$#" -gt 0 ]; then
    cases=("$@")
else
    cases=(tests/cases/*/)
fi

# One runner a case, as many at once as there are processors; each case's
# name goes into its log's name.
status=0
# shellcheck disable=SC2016 # the inner shell expands its own arguments
printf '%s\0' "${cases[@]}" | xargs -0 -P "$(nproc)" -I '{}' sh -c '
    case_folder=$1
    shift
    TENZOR_CASE=$(basename "$case_folder") exec "$@" "$case_folder"
' memcheck-case '{}' python3 tests/e2e/run_case.py --program "$build/bin/tenzor" "${launcher[@]}" ||
    status=$?

# A log that is not clean names its case, even when the status was right.
dirty=0
for log in "$logs"/*.log; do
    [ -e "$log" ] || continue
    if ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
        dirty=1
        echo "memcheck: $log:" >&2
        cat "$log" >&2
    fi
done

if [ "$status" -ne 0 ] || [ "$dirty" -ne 0 ]; then
    echo "memcheck: FAILED; the logs are in $logs" >&2
    exit 1
fi
echo "memcheck: ${#cases[@]} cases, no memory errors and nothing lost"
