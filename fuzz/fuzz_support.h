// What the fuzz targets share: the count of the inputs they run, which the
// campaign script adds up, and the report that ends a run when a target
// finds a difference.
#ifndef TENZOR_FUZZ_FUZZ_SUPPORT_H
#define TENZOR_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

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

#endif
