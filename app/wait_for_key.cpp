#include "app/wait_for_key.h"

#include "app/messages.h"
#include "platform/platform.h"

#include <cstdio>
#include <iostream>

void wait_for_key() {
    std::cout.flush();
    fflush(stdout);
    platform_read_key();
}

int end_run(int status) {
    bool written = check_output();
    wait_for_key();
    return written ? status : 1;
}
