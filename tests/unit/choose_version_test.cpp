#include "tensor/numtext/numtext.h"

#include <gtest/gtest.h>

#include <string>

// What a processor runs: every version, or all but AVX2.
static const bool runs_all[version_count] = {true, true, true};
static const bool runs_no_avx2[version_count] = {true, true, false};

// The widest version the processor runs unless one is forced; a forced one
// only by its exact name and only where the processor runs it, refused
// otherwise with the reason, never replaced by another.
TEST(ChooseVersion, TakesTheWidestOrTheForcedOneAndRefusesWhatCannotBe) {
    struct Case {
        const char* forced;
        const bool* runs;
        VersionChoiceStatus status;
        const char* version; // the name of the version taken, when one is
    };
    const Case cases[] = {
        {nullptr, runs_all, version_chosen, "avx2"},
        {nullptr, runs_no_avx2, version_chosen, "sse2"},
        {"plain", runs_all, version_chosen, "plain"},
        {"sse2", runs_all, version_chosen, "sse2"},
        {"avx2", runs_all, version_chosen, "avx2"},
        {"plain", runs_no_avx2, version_chosen, "plain"},
        {"sse2", runs_no_avx2, version_chosen, "sse2"},
        {"avx2", runs_no_avx2, version_not_runnable, nullptr},
        {"", runs_all, version_unknown, nullptr},
        {"AVX2", runs_all, version_unknown, nullptr},
        {"avx", runs_all, version_unknown, nullptr},
        {"avx2 ", runs_all, version_unknown, nullptr},
        {"avx512", runs_no_avx2, version_unknown, nullptr},
        {"auto", runs_all, version_unknown, nullptr},
    };
    for (const Case& c : cases) {
        std::string forced =
            c.forced == nullptr ? "(not set)" : "\"" + std::string(c.forced) + "\"";
        VersionChoice choice = choose_version(c.forced, c.runs);
        EXPECT_EQ(choice.status, c.status) << forced;
        if (c.version == nullptr) {
            EXPECT_EQ(choice.version, nullptr) << forced;
        } else if (choice.version == nullptr) {
            ADD_FAILURE() << forced << ": no version, expected " << c.version;
        } else {
            EXPECT_STREQ(choice.version->name, c.version) << forced;
            // The version chosen is the one the tests and benchmarks get
            // by its name, where this processor runs it.
            const NumtextVersion* same = runnable_version(choice.version->id);
            EXPECT_TRUE(same == nullptr || same == choice.version) << forced;
        }
    }
}
