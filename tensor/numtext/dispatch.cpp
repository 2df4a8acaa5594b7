// The one place that asks the processor which instruction sets it has and
// picks the version of the number text (numtext.h) a run takes.
#include "tensor/numtext/numtext.h"

#include "tensor/numtext/versions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Every version, at the place of its id.
static const NumtextVersion versions[version_count] = {
    {version_plain, "plain", &scan_routines_plain, &format_routines_plain},
    {version_sse2, "sse2", &scan_routines_sse2, &format_routines_sse2},
    {version_avx2, "avx2", &scan_routines_avx2, &format_routines_avx2},
};

// Returns whether the processor has the instruction sets that version id
// needs.
static bool processor_runs(VersionId id) noexcept {
    switch (id) {
    case version_plain:
    case version_sse2:
        return true;
    case version_avx2:
        // The choice is made as the program starts, perhaps before the
        // runtime has asked the processor what it has; this asks it.
        __builtin_cpu_init();
        // The AVX2 version also uses the bit manipulation sets that come
        // with it.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2");
    }
    return false;
}

const NumtextVersion* runnable_version(VersionId id) {
    return processor_runs(id) ? &versions[id] : nullptr;
}

const NumtextVersion* choose_version(const char* forced, const bool runs[version_count]) noexcept {
    for (int v = version_count - 1; v >= 0; --v) {
        const NumtextVersion* version = &versions[v];
        if (forced == nullptr ? runs[version->id] : strcmp(forced, version->name) == 0)
            return runs[version->id] ? version : nullptr;
    }
    return nullptr;
}

// Returns the version choose_version makes of TENZOR_FORCE_VERSION on this
// processor.  A forced version that cannot be taken ends the program at
// once, with forced_version_refused_status and a line on standard error:
// the variable is a hook for tests, and a test that forces what cannot be
// run must fail where it shows, rather than pass with another version.
static const NumtextVersion* version_from_environment() noexcept {
    bool runs[version_count];
    for (int id = 0; id < version_count; ++id)
        runs[id] = processor_runs(static_cast<VersionId>(id));
    const char* forced = getenv(version_forcing_variable);
    const NumtextVersion* version = choose_version(forced, runs);
    if (version != nullptr)
        return version;
    // Unforced, the plain version runs anywhere; only a forced one is refused.
    if (forced == nullptr)
        return &versions[version_plain];
    bool named = false;
    for (int v = 0; v < version_count; ++v)
        named = named || strcmp(forced, versions[v].name) == 0;
    fprintf(stderr,
            named ? "tenzor: %s=%s: this processor cannot run that version\n"
                  : "tenzor: %s=%s names no version: plain, sse2 or avx2\n",
            version_forcing_variable, forced);
    _Exit(forced_version_refused_status);
}

static const NumtextVersion* chosen_version() noexcept {
    // Asked once: the answer cannot change while the program runs.
    static const NumtextVersion* const chosen = version_from_environment();
    return chosen;
}

// Chosen as the program starts, before main, so that a forced version
// that cannot be taken ends every run alike, before it writes anything and
// whatever it would have come to.
[[maybe_unused]] static const NumtextVersion* const version_at_start = chosen_version();

const ScanRoutines* chosen_scan_routines() {
    return chosen_version()->scan;
}

const FormatRoutines* chosen_format_routines() {
    return chosen_version()->format;
}
