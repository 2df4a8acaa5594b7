#include "app/end_run.h"

#include "app/wait_for_key.h"

#include <cstdio>
#include <iostream>

// Returns true when standard output has taken everything written to it;
// otherwise says so on standard error and returns false.
static bool check_output() {
    std::cout.flush();
    if (fflush(stdout) == 0 && !ferror(stdout) && std::cout.good())
        return true;
    std::cerr << "  Vystup sa nepodarilo zapisat.\n";
    std::cerr.flush();
    return false;
}

int end_run(int status) {
    bool written = check_output();
    wait_for_key();
    return written ? status : 1;
}
