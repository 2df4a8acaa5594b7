// The fuzz target: each input is the whole of inputs/TENZOR.TXT for one run
// of the program's own main, which reads the order, checks its size, loads
// the elements into the three levels of storage, prints and releases them.
#include "fuzz/fuzz_support.h"
#include "fuzz/platform_fuzz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

// Returns the program's exit status; the program's main, renamed for this
// build.
int tenzor_main();

// Returns 0 once standard output goes to /dev/null, where printing costs
// little and never fails.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static_cast<void>(argc);
    static_cast<void>(argv);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    return 0;
}

// Returns 0 after one run of the program with data as its input file;
// aborts when the run ends with a status the program never gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_count_run();
    std::cout.clear();
    clearerr(stdout);
    fuzz_set_input(data, size);
    int status = tenzor_main();
    fuzz_close_input();
    if (status != 0 && status != 1)
        abort();
    return 0;
}
