/*
 * Checks how memory figures and limits are drawn from the text of Linux's /proc and cgroup files,
 * using literal samples in place of the files. Two tests read numbers, one by field name and one
 * from a text that is a single value. The other three follow the way to a cgroup's folder: the
 * cgroup's path from one text, the mount point and root from a mountinfo line, then the three
 * joined. Inputs go in as a first and last pointer, with last at the closing NUL, so parsers must
 * stop at last and not look for a terminator.
 */
#include "platform/memory_text_linux.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The figures carry a kB unit, which the reader turns into bytes: MemAvailable is expected as
// 24277796 * 1024.
static const char meminfo[] = "MemTotal:       24680652 kB\n"
                              "MemFree:        24201388 kB\n"
                              "MemAvailable:   24277796 kB\n"
                              "Buffers:            3280 kB\n";

// Here a tab and a run of spaces stand between name and number, so both must be skipped before the
// digits.
static const char status[] = "Name:\ttenzor\n"
                             "VmPeak:\t   12000 kB\n"
                             "VmSize:\t    9876 kB\n"
                             "VmData:\t     512 kB\n";

// These numbers have no unit and come back unscaled, so 67108864 stays 67108864. One name,
// inactive_file, is also the tail of another, and each must give its own line's value.
static const char stat_v1[] = "cache 4096\n"
                              "inactive_file 100\n"
                              "hierarchical_memory_limit 67108864\n"
                              "total_inactive_file 8192\n";

static const char stat_v2[] = "anon 1000\n"
                              "file 50000\n"
                              "active_file 3000\n"
                              "inactive_file 7000\n";

TEST(MemoryText, ReadsNamedFields) {
    struct Case {
        const char* text;
        // The name as it stands at the start of the line, colon included where the text has one.
        const char* name;
        bool found;
        uint64_t value;
    } cases[] = {
        {meminfo, "MemAvailable:", true, 24277796ull * 1024},
        {meminfo, "MemTotal:", true, 24680652ull * 1024},
        {meminfo, "SwapFree:", false, 0},
        {status, "VmSize:", true, 9876ull * 1024},
        {status, "VmData:", true, 512ull * 1024},
        // A name is the whole of its line's start, never a part of it.
        {status, "Vm", false, 0},
        {stat_v1, "hierarchical_memory_limit", true, 67108864},
        {stat_v1, "inactive_file", true, 100},
        {stat_v1, "total_inactive_file", true, 8192},
        {stat_v2, "active_file", true, 3000},
        {stat_v2, "inactive_file", true, 7000},
        // A last line without its line break still counts.
        {"a 1\nb 2", "b", true, 2},
        {"MemAvailable: 5 kB", "MemAvailable:", true, 5120},
        // Garbage is no value: no digits, other units, trailing text,
        // numbers past 64 bits, by themselves or in kB.
        {"MemAvailable: lots\n", "MemAvailable:", false, 0},
        {"MemAvailable: 5 MB\n", "MemAvailable:", false, 0},
        {"MemAvailable: 5x\n", "MemAvailable:", false, 0},
        {"a 18446744073709551615\n", "a", true, UINT64_MAX},
        {"a 18446744073709551616\n", "a", false, 0},
        {"MemAvailable: 18014398509481984 kB\n", "MemAvailable:", false, 0},
        {"MemAvailable:\n", "MemAvailable:", false, 0},
        {"", "MemAvailable:", false, 0},
    };
    for (const Case& c : cases) {
        // The value is compared even when nothing is found, so a failed lookup must leave 0 here.
        // The kB row that fails is 2^54 * 1024 = 2^64, one past the largest uint64_t, though its
        // digits alone would fit.
        uint64_t value = 0;
        size_t length = strlen(c.text);
        bool found = text_field_value(c.text, c.text + length, c.name, &value);
        EXPECT_EQ(found, c.found) << c.name << " in " << c.text;
        EXPECT_EQ(value, c.value) << c.name << " in " << c.text;
    }
}

// The whole text has to be one value, with or without a line break after it. The word max stands
// for no limit and reads as UINT64_MAX, while a large plain number such as 9223372036854771712
// (2^63 - 4096) comes back unchanged.
TEST(MemoryText, ReadsCgroupValues) {
    struct Case {
        const char* text;
        bool read;
        uint64_t value;
    } cases[] = {
        {"max\n", true, UINT64_MAX},
        {"max", true, UINT64_MAX},
        {"67108864\n", true, 67108864},
        {"9223372036854771712\n", true, 9223372036854771712ull},
        {"0\n", true, 0},
        {"", false, 0},
        {"\n", false, 0},
        {"maximum\n", false, 0},
        {"-1\n", false, 0},
        {"64M\n", false, 0},
        {"12 34\n", false, 0},
        {"18446744073709551616\n", false, 0},
    };
    for (const Case& c : cases) {
        // A refused text must leave this at 0, which is also what "0\n" reads as, so only the
        // returned bool tells the two apart.
        uint64_t value = 0;
        bool read = cgroup_value(c.text, c.text + strlen(c.text), &value);
        EXPECT_EQ(read, c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// v1 alone, v2 alone and both (the hybrid layout), as /proc/self/cgroup has
// them.
static const char cgroups_v1[] = "9:name=systemd:/\n"
                                 "5:devices:/\n"
                                 "4:memory:/process_api/d750ac38\n"
                                 "3:cpu,cpuacct:/\n";
// A v2 line has the number 0 and an empty controller list, which is how it is told from v1 lines.
static const char cgroups_v2[] = "0::/user.slice/user-1000.slice/session-2.scope\n";
// The last line has no line break, so finding the v2 path here also covers a text that ends
// without one. The path /user.slice/a:b shows that only the first two colons of a line separate
// fields.
static const char cgroups_hybrid[] = "12:blkio:/user.slice\n"
                                     "4:cpu,memory,cpuacct:/user.slice/a:b\n"
                                     "1:name=systemd:/user.slice/session-2.scope\n"
                                     "0::/user.slice/session-2.scope";
// The line "10::/z" contains "0::", so the number has to be compared whole for it to be refused as
// a v2 line.
static const char cgroups_garbage[] = "memory\n"
                                      "4:memory\n"
                                      "1:name=memory:/x\n"
                                      "10::/z\n";

TEST(MemoryText, FindsTheMemoryCgroupsPath) {
    struct Case {
        const char* text;
        CgroupVersion version;
        const char* path; // nullptr: none
    } cases[] = {
        {cgroups_v1, cgroup_v1, "/process_api/d750ac38"},
        {cgroups_v1, cgroup_v2, nullptr},
        {cgroups_v2, cgroup_v2, "/user.slice/user-1000.slice/session-2.scope"},
        {cgroups_v2, cgroup_v1, nullptr},
        // Memory among other controllers, a colon in the path itself.
        {cgroups_hybrid, cgroup_v1, "/user.slice/a:b"},
        {cgroups_hybrid, cgroup_v2, "/user.slice/session-2.scope"},
        // Lines cut short, a named hierarchy called memory, a v2 line with
        // controllers or another number.
        {cgroups_garbage, cgroup_v1, nullptr},
        {cgroups_garbage, cgroup_v2, nullptr},
        {"", cgroup_v1, nullptr},
    };
    for (const Case& c : cases) {
        // The result is a pair of pointers without a terminator, so it is turned into a string
        // from both ends, and only when a path was found.
        TextSpan path = {nullptr, nullptr};
        bool found = cgroup_path(c.text, c.text + strlen(c.text), c.version, &path);
        EXPECT_EQ(found, c.path != nullptr) << c.text;
        EXPECT_EQ(found ? std::string(path.first, path.last) : "", c.path != nullptr ? c.path : "")
            << c.text;
    }
}

// Each call gets one mountinfo line. The fourth field is the root and the fifth the mount point;
// the file system type and its options come after the lone "-", whose position shifts with the
// number of optional fields. For v1 the options must list memory as an entry of its own, which
// name=memory is not; for v2 the type cgroup2 is enough.
TEST(MemoryText, FindsTheMemoryHierarchysMount) {
    struct Case {
        const char* line;
        CgroupVersion version;
        const char* mount_point; // nullptr: not the line
        // The folder of the hierarchy that appears at the mount point, "/" when all of it is
        // mounted.
        const char* root;
    } cases[] = {
        {"36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory", cgroup_v1,
         "/sys/fs/cgroup/memory", "/"},
        {"36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory", cgroup_v2,
         nullptr, nullptr},
        // Optional fields before the separator; memory among other options.
        {"40 30 0:35 /docker/abc /sys/fs/cgroup/memory ro,nosuid shared:9 master:2 - cgroup "
         "cgroup rw,memory,cpu",
         cgroup_v1, "/sys/fs/cgroup/memory", "/docker/abc"},
        {"42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw", cgroup_v2,
         "/sys/fs/cgroup/unified", "/"},
        {"26 1 0:23 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate", cgroup_v2,
         "/sys/fs/cgroup", "/"},
        // Other controllers, other file systems, a name that only looks so.
        {"33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu", cgroup_v1, nullptr,
         nullptr},
        {"41 32 0:38 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=memory", cgroup_v1,
         nullptr, nullptr},
        {"32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755", cgroup_v2, nullptr,
         nullptr},
        // Lines cut short anywhere.
        {"36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup", cgroup_v1, nullptr, nullptr},
        {"36 32 0:33 / /sys/fs/cgroup/memory rw,relatime", cgroup_v1, nullptr, nullptr},
        {"36 32 0:33", cgroup_v2, nullptr, nullptr},
        {"", cgroup_v2, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TextSpan mount_point = {nullptr, nullptr}, root = {nullptr, nullptr};
        bool found = cgroup_mount(c.line, c.line + strlen(c.line), c.version, &mount_point, &root);
        EXPECT_EQ(found, c.mount_point != nullptr) << c.line;
        // EXPECT_EQ does not end the test, so this keeps a wrong result from building strings out
        // of null pointers.
        if (found && c.mount_point != nullptr) {
            EXPECT_EQ(std::string(mount_point.first, mount_point.last), c.mount_point) << c.line;
            EXPECT_EQ(std::string(root.first, root.last), c.root) << c.line;
        }
    }
}

// Returns the span of a NUL-terminated text.
static TextSpan span_of(const char* text) {
    // The end is the NUL itself, so it is not part of the span. The span borrows the text, which
    // must outlive it.
    return TextSpan{text, text + strlen(text)};
}

// The folder is the mount point followed by what is left of the path once the root is taken off
// its front. With root /docker/abc, the path /docker/abc/a/b leaves /a/b and gives
// /sys/fs/cgroup/a/b. The root must end at a whole path component, so /docker/abcd is refused.
// Octal escapes are decoded in the mount point and the root, while the path is given with its
// space plain.
TEST(MemoryText, PutsTheCgroupsFolderTogether) {
    struct Case {
        const char* mount_point;
        const char* root;
        const char* path;
        const char* folder; // nullptr: none
        // Its length is what top_length must report, counted after decoding: the 18 characters of
        // /mnt/my\040cgroups become 15.
        const char* top;    // the mount point as the folder starts with it
    } cases[] = {
        {"/sys/fs/cgroup/memory", "/", "/process_api/d750",
         "/sys/fs/cgroup/memory/process_api/d750", "/sys/fs/cgroup/memory"},
        {"/sys/fs/cgroup/memory", "/", "/", "/sys/fs/cgroup/memory", "/sys/fs/cgroup/memory"},
        // A container's own cgroup mounted as the top: its path is the root.
        {"/sys/fs/cgroup/memory", "/docker/abc", "/docker/abc", "/sys/fs/cgroup/memory",
         "/sys/fs/cgroup/memory"},
        {"/sys/fs/cgroup/memory", "/docker/abc/", "/docker/abc/x", "/sys/fs/cgroup/memory/x",
         "/sys/fs/cgroup/memory"},
        {"/sys/fs/cgroup", "/docker/abc", "/docker/abc/a/b", "/sys/fs/cgroup/a/b",
         "/sys/fs/cgroup"},
        // Paths beside the root, or above it, are not below the mount.
        {"/sys/fs/cgroup/memory", "/docker/abc", "/docker/abcd", nullptr, nullptr},
        {"/sys/fs/cgroup/memory", "/docker/abc", "/docker", nullptr, nullptr},
        {"/sys/fs/cgroup", "/a", "/../b", nullptr, nullptr},
        // mountinfo's escapes of a space and a backslash.
        {"/mnt/my\\040cgroups", "/", "/x", "/mnt/my cgroups/x", "/mnt/my cgroups"},
        {"/mnt/a\\134b", "/sp\\040ace", "/sp ace/c", "/mnt/a\\b/c", "/mnt/a\\b"},
    };
    for (const Case& c : cases) {
        char folder[64];
        size_t top_length = 0;
        bool made = cgroup_folder(span_of(c.mount_point), span_of(c.root), span_of(c.path), folder,
                                  sizeof folder, &top_length);
        EXPECT_EQ(made, c.folder != nullptr) << c.mount_point << " " << c.root << " " << c.path;
        if (made && c.folder != nullptr) {
            EXPECT_STREQ(folder, c.folder);
            EXPECT_EQ(top_length, strlen(c.top)) << c.folder;
        }
    }
    // The folder and its NUL fit the buffer exactly, or it is refused.
    const char* path = "/0123456789";
    // The folder /sys/0123456789 has 15 characters, so capacities 1 to 15 must be refused and 16
    // is the first that works. The loop ends at 32, the real size of the buffer.
    for (size_t capacity = 1; capacity <= 32; capacity++) {
        char folder[32];
        size_t top_length = 0;
        bool made = cgroup_folder(span_of("/sys"), span_of("/"), span_of(path), folder, capacity,
                                  &top_length);
        EXPECT_EQ(made, capacity >= strlen("/sys/0123456789") + 1) << capacity;
        // After a refusal the buffer may hold anything, so two empty strings are compared instead
        // of reading it.
        EXPECT_STREQ(made ? folder : "", made ? "/sys/0123456789" : "");
    }
}
