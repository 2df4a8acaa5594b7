// The one place that asks the processor which instruction sets it has and
// picks the version of the number text a run takes.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/versions.h"

// Every version, the widest first.
static const NumtextVersion versions[version_count] = {
    {version_avx2, "avx2", &scan_routines_avx2, &format_routines_avx2},
    {version_sse2, "sse2", &scan_routines_sse2, &format_routines_sse2},
    {version_plain, "plain", &scan_routines_plain, &format_routines_plain},
};

// Returns whether the processor has the instruction sets that version id
// needs.
static bool processor_runs(VersionId id) {
    switch (id) {
    case version_plain:
    case version_sse2:
        return true;
    case version_avx2:
        // The AVX2 version also uses the bit manipulation sets that come
        // with it.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2");
    }
    return false;
}

const NumtextVersion* runnable_version(VersionId id) {
    if (!processor_runs(id))
        return nullptr;
    for (int v = 0; v < version_count; ++v)
        if (versions[v].id == id)
            return &versions[v];
    return nullptr;
}

// Returns the version this run takes: the first of the list that the
// processor runs, unless the build names one (TENZOR_ISA in CMake, so that
// the end-to-end tests and fuzzing can run each version), which it takes
// whatever the processor.
static const NumtextVersion* version_of_this_run() {
#ifdef TENZOR_PINNED_VERSION
    for (int v = 0; v < version_count; ++v)
        if (versions[v].id == TENZOR_PINNED_VERSION)
            return &versions[v];
#endif
    for (int v = 0; v < version_count; ++v)
        if (processor_runs(versions[v].id))
            return &versions[v];
    return &versions[version_count - 1];
}

const ScanRoutines* chosen_scan_routines() {
    // Asked once: the answer cannot change while the program runs.
    static const ScanRoutines* const chosen = version_of_this_run()->scan;
    return chosen;
}

const FormatRoutines* chosen_format_routines() {
    static const FormatRoutines* const chosen = version_of_this_run()->format;
    return chosen;
}
