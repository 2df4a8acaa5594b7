// The versions of the number text (tensor/numtext/numtext.h: the scanning
// and formatting routines) that the tests compare, and the reading of one
// element the way the reader's batches read it.
#ifndef TENZOR_TESTS_SUPPORT_NUMTEXT_VERSIONS_H
#define TENZOR_TESTS_SUPPORT_NUMTEXT_VERSIONS_H

#include "tensor/numtext/numtext.h"

#include <vector>

// Returns every version this processor runs, the plain one
// among them only when with_plain.
inline std::vector<const NumtextVersion*> runnable_versions(bool with_plain = true) {
    std::vector<const NumtextVersion*> versions;
    for (int id = 0; id < version_count; ++id) {
        const NumtextVersion* version = runnable_version(static_cast<VersionId>(id));
        if (version != nullptr && (with_plain || version->id != version_plain))
            versions.push_back(version);
    }
    return versions;
}

inline const NumtextVersion* plain_version() {
    return runnable_version(version_plain);
}

// Returns where the element after the white space at first ends, with
// *value set, as the batches of scan read it: a batch of one.  {first,
// scan_invalid} when there is none before limit.
inline ScanResult scan_next(const ScanRoutines* scan, const char* first, const char* limit,
                            const char* last, double* value) {
    const char* end = nullptr;
    if (scan->scan_elements(first, limit, last, value, &end, 1) == 1)
        return {end, scan_ok};
    return {first, scan_invalid};
}

// Returns where the element at first ends, as scan_element, read the way
// the batches of scan read one that starts at first.
inline ScanResult scan_at(const ScanRoutines* scan, const char* first, const char* last,
                          double* value) {
    return scan_next(scan, first, first == last ? last : first + 1, last, value);
}

#endif
