#include "tensor/numtext/numtext.h"

#include <gtest/gtest.h>

#include <string>

// What a processor runs: every version, or all but AVX2.
static const bool runs_all[version_count] = {true, true, true};
static const bool runs_no_avx2[version_count] = {true, true, false};

// The widest version the processor runs unless one is forced; a forced one
// only by its exact name and only where the processor runs it, refused
// otherwise, never replaced by another.
TEST(ChooseVersion, TakesTheWidestOrTheForcedOneAndRefusesWhatCannotBe) {
    struct Case {
        const char* forced;
        const bool* runs;
        const char* version; // the name of the version taken, or nullptr for none
    };
    const Case cases[] = {
        {nullptr, runs_all, "avx2"},       {nullptr, runs_no_avx2, "sse2"},
        {"plain", runs_all, "plain"},      {"sse2", runs_all, "sse2"},
        {"avx2", runs_all, "avx2"},        {"plain", runs_no_avx2, "plain"},
        {"sse2", runs_no_avx2, "sse2"},    {"avx2", runs_no_avx2, nullptr},
        {"", runs_all, nullptr},           {"AVX2", runs_all, nullptr},
        {"avx", runs_all, nullptr},        {"avx2 ", runs_all, nullptr},
        {"avx512", runs_no_avx2, nullptr}, {"auto", runs_all, nullptr},
    };
    for (const Case& c : cases) {
        std::string forced =
            c.forced == nullptr ? "(not set)" : "\"" + std::string(c.forced) + "\"";
        const NumtextVersion* version = choose_version(c.forced, c.runs);
        if (c.version == nullptr) {
            EXPECT_EQ(version, nullptr) << forced;
        } else if (version == nullptr) {
            ADD_FAILURE() << forced << ": no version, expected " << c.version;
        } else {
            EXPECT_STREQ(version->name, c.version) << forced;
            // The version chosen is the one the tests and benchmarks get
            // by its name, where this processor runs it.
            const NumtextVersion* same = runnable_version(version->id);
            EXPECT_TRUE(same == nullptr || same == version) << forced;
        }
    }
}
