#!/usr/bin/env bash
# Static analysis of the program's sources: clang-tidy with the checks of
# .clang-tidy, on the compile commands the dev preset exports, and
# cppcheck.  Fails on any finding of either.
#
#   scripts/static-analysis.sh
#
# CLANG_TIDY and CPPCHECK name the tools (default clang-tidy, cppcheck).
set -euo pipefail
cd "$(dirname "$0")/.."

sources=(app/*.cpp tensor/*.cpp platform/platform_linux.cpp)

# Configuring is enough: it writes build-dev/compile_commands.json.
cmake --preset dev >/dev/null

status=0

echo "clang-tidy: ${#sources[@]} files"
# The compile commands are GCC's: clang leaves out what it does not know
# of them (link-time optimisation flags, GCC-only warnings) quietly.
# Its count of the warnings it found outside the project is left out too.
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$(nproc)" "${CLANG_TIDY:-clang-tidy}" \
    -p build-dev --quiet \
    --extra-arg=-Wno-ignored-optimization-argument \
    --extra-arg=-Wno-unknown-warning-option 2>&1 |
    sed '/^[0-9]* warnings* generated\.$/d' ||
    status=1

echo "cppcheck: ${#sources[@]} files"
# passedByValue: the small structs of this program (an element's place,
# a scan's result) go by value on purpose.
"${CPPCHECK:-cppcheck}" --quiet --std=c++17 --language=c++ --library=posix -I . \
    --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
    --suppress=missingIncludeSystem --suppress=passedByValue \
    "${sources[@]}" ||
    status=1

if [ "$status" -ne 0 ]; then
    echo "static analysis: FAILED" >&2
    exit 1
fi
echo "static analysis: clean"
