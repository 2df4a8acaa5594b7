// The instruction-set kernels of the number text that the tests compare, and the reading
// of one element the way the reader's batches read it.
#ifndef TENZOR_TESTS_SUPPORT_NUMTEXT_KERNELS_H
#define TENZOR_TESTS_SUPPORT_NUMTEXT_KERNELS_H

#include "tensor/numtext/numtext.h"

#include <vector>

// Returns the tables of every version this processor runs, the plain one
// among them only when with_plain.
inline std::vector<const IsaTables*> runnable_versions(bool with_plain = true) {
    std::vector<const IsaTables*> versions;
    for (int isa = 0; isa < isa_count; ++isa) {
        const IsaTables* tables = isa_tables(static_cast<Isa>(isa));
        if (tables != nullptr && (with_plain || tables->isa != isa_plain))
            versions.push_back(tables);
    }
    return versions;
}

// Returns the plain version's tables.
inline const IsaTables* plain_version() {
    return isa_tables(isa_plain);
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
