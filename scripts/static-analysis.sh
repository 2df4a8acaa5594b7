#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy and cppcheck on
# the program's sources, once as the Linux build compiles them and once as
# the MinGW-w64 cross build does; shellcheck on every shell script and
# pyflakes on every Python script of the repository.  Fails on any finding
# of any of them.
#
#   scripts/static-analysis.sh
#
# CLANG_TIDY, CPPCHECK, SHELLCHECK and PYFLAKES name the tools (default
# clang-tidy, cppcheck, shellcheck, pyflakes3); MINGW_CXX the cross
# compiler whose headers the Windows build uses (default
# x86_64-w64-mingw32-g++-posix).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each platform has its own files of platform/, named for it, and shares
# the rest.
shared_sources=(app/*.cpp memory/*.cpp tensor/*.cpp tensor/numtext/*.cpp platform/paste_discard.cpp)
linux_platform_sources=(platform/*_linux.cpp)
windows_platform_sources=(platform/*_windows.cpp)
linux_sources=("${shared_sources[@]}" "${linux_platform_sources[@]}")
windows_sources=("${shared_sources[@]}" "${windows_platform_sources[@]}")

# Configuring is enough: it writes the compile commands, those of the
# preset dev in build/dev/ for Linux, those of analysis-win64 in
# build/analysis-win64/ for Windows (there without the tests, which would
# configure GoogleTest's sources for nothing).
cmake --preset dev >/dev/null
cmake --preset analysis-win64 >/dev/null

# Aimed at the MinGW-w64 target, clang misses its C++ headers on Debian
# (they lie in a GCC folder named 12-posix) and mixes the build machine's
# /usr/include into its C headers.  So the cross compiler names its C++
# folders, and its C folder gives the sysroot.
mingw_cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
windows_arguments=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
sysroot=
cxx_folders=0
search_list=$("$mingw_cxx" -v -E -x c++ /dev/null 2>&1 >/dev/null |
    sed -n '/^#include <\.\.\.> search starts here:$/,/^End of search list\.$/s/^ //p')
while read -r folder; do
    folder=$(realpath "$folder")
    case $folder in
    */include/c++ | */include/c++/*)
        windows_arguments+=("--extra-arg=-isystem$folder")
        cxx_folders=$((cxx_folders + 1))
        ;;
    */x86_64-w64-mingw32/include) sysroot=${folder%/include} ;;
    esac
done <<<"$search_list"
if [ "$cxx_folders" -eq 0 ] || [ -z "$sysroot" ]; then
    echo "static analysis: $mingw_cxx names no C++ headers or no MinGW-w64 include folder" >&2
    exit 1
fi
windows_arguments+=("--extra-arg=--sysroot=$sysroot")

status=0

# Runs clang-tidy on the files after the first "--" with the compile
# commands of build folder $1 and the extra arguments before the "--",
# several files at once; returns clang-tidy's status.
tidy() {
    local build=$1
    shift
    local arguments=()
    while [ "$1" != -- ]; do
        arguments+=("$1")
        shift
    done
    shift
    # The compile commands are GCC's: clang leaves out what it does not
    # know of them (link-time optimisation flags, GCC-only warnings)
    # quietly.  Its count of the warnings it found outside the project is
    # left out too.
    printf '%s\0' "$@" | xargs -0 -n 1 -P "$(nproc)" "${CLANG_TIDY:-clang-tidy}" \
        -p "$build" --quiet \
        --extra-arg=-Wno-ignored-optimization-argument \
        --extra-arg=-Wno-unknown-warning-option "${arguments[@]}" 2>&1 |
        sed '/^[0-9]* warnings* generated\.$/d'
}

echo "clang-tidy, Linux: ${#linux_sources[@]} files"
tidy build/dev -- "${linux_sources[@]}" || status=1

echo "clang-tidy, Windows (MinGW-w64): ${#windows_sources[@]} files"
tidy build/analysis-win64 "${windows_arguments[@]}" -- "${windows_sources[@]}" || status=1

# passedByValue: the small structs of this program (an element's place,
# a scan's result) go by value on purpose.
cppcheck_arguments=(--quiet --std=c++17 --language=c++ -I . "--enable=warning,performance,portability"
    --error-exitcode=1 --inline-suppr --suppress=missingIncludeSystem --suppress=passedByValue)

echo "cppcheck, Linux: ${#linux_sources[@]} files"
"${CPPCHECK:-cppcheck}" "${cppcheck_arguments[@]}" --library=posix "${linux_sources[@]}" ||
    status=1

echo "cppcheck, Windows: ${windows_platform_sources[*]}"
"${CPPCHECK:-cppcheck}" "${cppcheck_arguments[@]}" --library=windows --platform=win64 \
    "${windows_platform_sources[@]}" || status=1

# Every tracked script, whatever its name: a shell script by its "#!"
# line, a Python one by its ".py" or its "#!" line.
shell_scripts=()
python_scripts=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    first_line=$(head -n 1 "$file" | tr -d '\0')
    case $first_line in
    '#!'*python*) python_scripts+=("$file") ;;
    '#!'*sh | '#!'*sh' '*) shell_scripts+=("$file") ;;
    *) case $file in *.py) python_scripts+=("$file") ;; esac ;;
    esac
done < <(git ls-files -z)

if [ "${#shell_scripts[@]}" -eq 0 ] || [ "${#python_scripts[@]}" -eq 0 ]; then
    echo "static analysis: git lists no shell or no Python scripts" >&2
    exit 1
fi

echo "shellcheck: ${#shell_scripts[@]} files"
"${SHELLCHECK:-shellcheck}" "${shell_scripts[@]}" || status=1

echo "pyflakes: ${#python_scripts[@]} files"
"${PYFLAKES:-pyflakes3}" "${python_scripts[@]}" || status=1

if [ "$status" -ne 0 ]; then
    echo "static analysis: FAILED" >&2
    exit 1
fi
echo "static analysis: clean"
