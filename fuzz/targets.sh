#!/usr/bin/env bash
# The fuzz targets and how each one is run, shared by scripts/fuzz.sh and
# scripts/fuzz-campaign.sh, which source this file from the repository's
# top folder.  Everything goes to the fuzz preset's folder, build/fuzz/:
# the build, bin/NAME, and for each target its seeds (made afresh), its
# working corpus (kept between runs), its artifacts and its log.

fuzz_preset=fuzz
# shellcheck disable=SC2034 # the scripts that source this file use it
fuzz_build=build/$fuzz_preset
fuzz_targets=(tenzor_fuzz element_scanner_fuzz dimension_scanner_fuzz value_formatter_fuzz
    input_reader_fuzz windows_text_fuzz text_routines_fuzz element_batches_fuzz)

# Succeeds when $1 names a fuzz target.
fuzz_is_target() {
    local target
    for target in "${fuzz_targets[@]}"; do
        [ "$target" = "$1" ] && return 0
    done
    return 1
}

# Configures and builds every target with clang (CLANGXX, default clang++)
# on $1 cores.
fuzz_build_targets() {
    cmake --preset "$fuzz_preset" -DCMAKE_CXX_COMPILER="${CLANGXX:-clang++}"
    cmake --build --preset "$fuzz_preset" --target "${fuzz_targets[@]}" -j "$1"
}

# Prints target $1's own libFuzzer options: the longest input worth trying,
# the dictionary, and for the differential targets the schedule.  The
# value formatter's reference, printf, takes up to ten microseconds for a
# large double, so its inputs hold one; the input reader's, up to twice its
# buffer, need refills and can hold tokens longer than the buffer; the
# batches', up to four of the widest windows, can hold more elements than
# the largest batch.  A differential target covers a few hundred branches
# at most, within a minute; from then on the entropic schedule, which
# favours inputs with rare features, costs it a fifth to a third of its
# runs in counting features up, so it takes libFuzzer's plain one.
fuzz_target_options() {
    case "$1" in
    tenzor_fuzz) echo "-max_len=8192 -dict=fuzz/tenzor.dict" ;;
    element_scanner_fuzz) echo "-max_len=2048 -dict=fuzz/tenzor.dict -entropic=0" ;;
    dimension_scanner_fuzz) echo "-max_len=128 -dict=fuzz/tenzor.dict -entropic=0" ;;
    value_formatter_fuzz) echo "-max_len=8 -dict=fuzz/value_formatter.dict -entropic=0" ;;
    input_reader_fuzz | windows_text_fuzz | text_routines_fuzz) echo "-max_len=512 -dict=fuzz/tenzor.dict -entropic=0" ;;
    element_batches_fuzz) echo "-max_len=256 -dict=fuzz/tenzor.dict -entropic=0" ;;
    esac
}

# Fills the folder $2 afresh with the seeds of target $1: its own from
# fuzz/corpus/, for the text routines those of the scanner and the reader,
# for the reader of Windows' text those of the reader, and for the targets
# that read whole input files, the inputs of the end-to-end cases and the
# sample.
fuzz_make_seeds() {
    local target=$1 seeds=$2 input
    rm -rf "$seeds"
    mkdir -p "$seeds"
    if [ -d "fuzz/corpus/$target" ]; then
        cp fuzz/corpus/"$target"/* "$seeds/"
    fi
    case "$target" in
    text_routines_fuzz | element_batches_fuzz)
        # Numbers and white space, as the scanner's and the reader's seeds hold them.
        for input in fuzz/corpus/element_scanner_fuzz/* fuzz/corpus/input_reader_fuzz/*; do
            cp "$input" "$seeds/$(basename "$(dirname "$input")")_$(basename "$input")"
        done
        ;;
    windows_text_fuzz)
        cp fuzz/corpus/input_reader_fuzz/* "$seeds/"
        ;;&
    tenzor_fuzz | input_reader_fuzz | windows_text_fuzz)
        for input in tests/cases/*/TENZOR.TXT; do
            [ -f "$input" ] && cp "$input" "$seeds/case_$(basename "$(dirname "$input")")"
        done
        cp inputs/TENZOR.TXT "$seeds/sample"
        ;;
    esac
}
