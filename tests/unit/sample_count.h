// The sample counts of the randomized tests, which an environment variable
// may raise for a long run.
#ifndef TENZOR_TESTS_UNIT_SAMPLE_COUNT_H
#define TENZOR_TESTS_UNIT_SAMPLE_COUNT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// Returns true with *count the value of text, or false when text is not a
// plain whole number: digits only, at least one, within 64 bits.  A sign,
// a space, an exponent or a base prefix would read as some other count
// ("1e8" as 1), and a long run would pass having checked next to nothing.
inline bool parse_sample_count(const char* text, uint64_t* count) {
    if (*text == '\0')
        return false;
    uint64_t value = 0;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(*c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *count = value;
    return true;
}

// Returns the count the environment variable name sets, fallback when it
// is unset or empty, or 0 after adding a failure to the running test when
// it is set to anything but a plain whole number.
inline uint64_t sample_count_setting(const char* name, uint64_t fallback) {
    const char* text = getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    uint64_t count = 0;
    if (!parse_sample_count(text, &count)) {
        ADD_FAILURE() << name << "=\"" << text
                      << "\" is not a plain whole number of samples (digits only, e.g. 100000000)";
        return 0;
    }
    return count;
}

#endif
