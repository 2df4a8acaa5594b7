// The one place that asks the processor which instruction sets it has and
// dispatches to the kernel of the number text a run takes.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/isa_kernels.h"

// Every version, the widest first.  SSE2 formats as plainly as the plain
// version: no wider way of its own has paid.
static const IsaTables versions[isa_count] = {
    {isa_avx2, "avx2", &avx2_scan_routines, &avx2_format_routines},
    {isa_sse2, "sse2", &sse2_scan_routines, &plain_format_routines},
    {isa_plain, "plain", &plain_scan_routines, &plain_format_routines},
};

static bool isa_supported(Isa isa) {
    switch (isa) {
    case isa_plain:
    case isa_sse2:
        return true;
    case isa_avx2:
        // The AVX2 versions also use the bit manipulation sets that come
        // with it.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2");
    }
    return false;
}

const IsaTables* isa_tables(Isa isa) {
    if (!isa_supported(isa))
        return nullptr;
    for (int v = 0; v < isa_count; ++v)
        if (versions[v].isa == isa)
            return &versions[v];
    return nullptr;
}

// Returns the version this run uses: the first of the list that the
// processor runs, unless the build names one (TENZOR_ISA in CMake, so that
// the end-to-end tests and fuzzing can run each version), which it takes
// whatever the processor.
static const IsaTables* chosen_version() {
#ifdef TENZOR_PINNED_ISA
    for (int v = 0; v < isa_count; ++v)
        if (versions[v].isa == TENZOR_PINNED_ISA)
            return &versions[v];
#endif
    for (int v = 0; v < isa_count; ++v)
        if (isa_supported(versions[v].isa))
            return &versions[v];
    return &versions[isa_count - 1];
}

const ScanRoutines* chosen_scan_routines() {
    // Asked once: the answer cannot change while the program runs.
    static const ScanRoutines* const chosen = chosen_version()->scan;
    return chosen;
}

const FormatRoutines* chosen_format_routines() {
    static const FormatRoutines* const chosen = chosen_version()->format;
    return chosen;
}
