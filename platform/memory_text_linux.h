// The texts in which Linux tells what memory a process may still take:
// /proc/meminfo, /proc/self/status, /proc/self/cgroup, /proc/self/mountinfo
// and the files of a memory cgroup.  Each function reads the text in
// [first, last) and nothing else; platform_linux.cpp reads the files.
#ifndef TENZOR_PLATFORM_MEMORY_TEXT_LINUX_H
#define TENZOR_PLATFORM_MEMORY_TEXT_LINUX_H

#include <cstddef>
#include <cstdint>

// A piece of a text: [first, last).
struct TextSpan {
    const char* first;
    const char* last;
};

// The two layouts of the memory cgroup: v1 with a hierarchy of its own for
// the memory controller, v2 with one unified hierarchy for all of them.
enum CgroupVersion {
    cgroup_v1,
    cgroup_v2,
};

// Returns true with *value the number of the first line that starts with
// name and then white space ("MemAvailable:", "VmSize:" or
// "hierarchical_memory_limit"), multiplied by 1024 when " kB" follows it;
// or false when no line starts so or its number is not one that fits 64
// bits.
bool text_field_value(const char* first, const char* last, const char* name, uint64_t* value);

// Returns true with *value what a memory cgroup's limit or usage file
// (memory.max, memory.current, memory.limit_in_bytes, ...) holds: a
// decimal number, or "max", no limit, as UINT64_MAX; false for any other
// text.  A final line break is allowed.
bool cgroup_value(const char* first, const char* last, uint64_t* value);

// Returns true with *path the cgroup path of the memory controller of
// version in the text of /proc/self/cgroup: the path of the v1 line whose
// controllers include memory, or of the v2 line "0::PATH"; false when the
// text has no such line.
bool cgroup_path(const char* first, const char* last, CgroupVersion version, TextSpan* path);

// Returns true with *mount_point and *root, as the line writes them, when
// the line of /proc/self/mountinfo in [first, last), its line break left
// out, mounts the hierarchy of the memory controller of version; false for
// any other line.
bool cgroup_mount(const char* first, const char* last, CgroupVersion version, TextSpan* mount_point,
                  TextSpan* root);

// Returns true with the folder of the cgroup at path as a NUL-terminated
// string in out (capacity bytes, the NUL included) and the length of its
// first part, the mount point, in *top_length, where its hierarchy is
// mounted at mount_point with root at the mount's top: mount_point and
// then the part of path below root, the octal escapes of mountinfo
// (\040 for a space) undone.  Returns false when path does not lie below
// root or the folder does not fit.
bool cgroup_folder(TextSpan mount_point, TextSpan root, TextSpan path, char* out, size_t capacity,
                   size_t* top_length);

#endif
