// What the fuzz targets share: the count of the inputs they run, which the
// campaign script adds up, the report that ends a run when a target finds
// a difference, and the small helpers of their comparisons.
#ifndef TENZOR_FUZZ_FUZZ_SUPPORT_H
#define TENZOR_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Counts one input.  When the environment variable TENZOR_FUZZ_RUNS_DIR
// names a folder, the count lives in a file of this process's own there,
// runs.PID, 8 bytes in the machine's order, mapped into memory: it holds
// every input counted however the process ends (a crash, a timeout, a
// kill), so that the processes of libFuzzer's fork mode, whose logs it
// deletes and whose count it takes only from the jobs it merged, can be
// added up.
void fuzz_count_run();

// Writes the message made of format and its arguments to standard error,
// then the input escaped (no raw byte reaches the terminal), and aborts.
[[noreturn]] void fuzz_fail(const uint8_t* data, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

inline uint64_t bits_of(double d) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Returns a limit within the input's range [data, data + size] that its
// first byte picks (data itself when it is empty), so that a scan given it
// stops among the white space and the tokens too, not only at the end.
inline const char* limit_within(const uint8_t* data, size_t size) {
    const char* first = reinterpret_cast<const char*>(data);
    return first + (size == 0 ? 0 : data[0] % (size + 1));
}

#endif
