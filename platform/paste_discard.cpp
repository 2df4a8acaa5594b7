#include "platform/paste_discard.h"

// How long the input must stay quiet after the key for a paste to be
// over, and the most time given to throwing a paste away.
static const int paste_quiet_ms = 50;
static const uint64_t paste_discard_ms_max = 1000;

// A terminal hands a long paste on in pieces, so the input is thrown away
// again while more comes; the time limit keeps input that never stops
// from holding the program.
void discard_typed_input(const ConsoleInput* input) {
    uint64_t start = input->clock_ms();
    for (;;) {
        input->flush();
        if (input->clock_ms() - start >= paste_discard_ms_max || !input->wait(paste_quiet_ms))
            return;
    }
}
