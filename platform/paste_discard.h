// The rule that ends the key wait on every platform once the key is read:
// the console's input thrown away until a paste is over.  Each platform's
// key wait hands the rule its console's input.
#ifndef TENZOR_PLATFORM_PASTE_DISCARD_H
#define TENZOR_PLATFORM_PASTE_DISCARD_H

#include <cstdint>

// The console's input as the rule uses it.
struct ConsoleInput {
    // Throws away what the input holds now.
    void (*flush)();
    // Returns true when input arrives within timeout_ms milliseconds or the
    // wait is cut short, false when the input stays quiet or cannot be
    // watched.
    bool (*wait)(int timeout_ms);
    // Returns the milliseconds of a clock that never goes back.
    uint64_t (*clock_ms)();
};

// Returns once what was typed or pasted during the wait is thrown away,
// and what more of a paste still comes, until the input has been quiet
// for 50 ms, or after 1 s of it at most.
void discard_typed_input(const ConsoleInput* input);

#endif
