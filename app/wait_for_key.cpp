/*
 * Flushes std::cout before stdout, whose buffer may receive its text, then reads a key.
 */
#include "app/wait_for_key.h"

#include "platform/platform.h"

#include <cstdio>
#include <iostream>

void wait_for_key() {
    std::cout.flush();
    fflush(stdout);
    platform_read_key();
}
