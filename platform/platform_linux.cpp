// The platform services on Linux.
#include "platform/platform.h"

#include "platform/memory_text_linux.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

const PathStyle platform_path_style = {'/', false};

const bool platform_crlf_text = false;

// The bytes of a cgroup's folder, its NUL included: a path of PATH_MAX.
static const size_t cgroup_folder_capacity = 4096;

ExecutablePathStatus platform_executable_path(char* out, size_t capacity) {
    if (capacity == 0)
        return executable_path_too_long;
    out[0] = '\0';
    ssize_t length = readlink("/proc/self/exe", out, capacity);
    if (length <= 0)
        return executable_path_unavailable;
    if (static_cast<size_t>(length) >= capacity) {
        out[0] = '\0';
        return executable_path_too_long;
    }
    out[length] = '\0';
    return executable_path_ok;
}

// A folder opens here like a file, and its first read fails.
InputOpenStatus platform_open_input(const char* path, FILE** file) {
    *file = fopen(path, "r");
    if (*file != nullptr)
        return input_open_ok;
    return errno == ENOMEM ? input_open_no_memory : input_open_failed;
}

bool platform_file_size(FILE* file, uint64_t* size) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        return false;
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool platform_write_output(const char* bytes, size_t length) {
    return !ferror(stdout) && fwrite(bytes, 1, length, stdout) == length;
}

// The text of a file of /proc or of a cgroup, read whole when it fits.
static char text_buffer[64 * 1024];

// Returns the length of the text of the file at path, read into
// text_buffer and cut back to its last whole line when it fills the
// buffer, or -1 when the file cannot be read.
static ssize_t read_text(const char* path) {
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    size_t length = 0;
    while (length < sizeof text_buffer) {
        ssize_t got = read(descriptor, text_buffer + length, sizeof text_buffer - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(descriptor);
            return -1;
        }
        if (got == 0)
            break;
        length += static_cast<size_t>(got);
    }
    close(descriptor);
    if (length == sizeof text_buffer) {
        const void* last_break = memrchr(text_buffer, '\n', length);
        length = last_break != nullptr
                     ? static_cast<size_t>(static_cast<const char*>(last_break) - text_buffer)
                     : 0;
    }
    return static_cast<ssize_t>(length);
}

// Returns true with *value the field name of the file at path, as
// text_field_value reads it.
static bool read_field(const char* path, const char* name, uint64_t* value) {
    ssize_t length = read_text(path);
    return length >= 0 && text_field_value(text_buffer, text_buffer + length, name, value);
}

// Returns true with *value what the cgroup file name in folder holds, as
// cgroup_value reads it.
static bool read_cgroup_file(const char* folder, const char* name, uint64_t* value) {
    char path[cgroup_folder_capacity + 64];
    int written = snprintf(path, sizeof path, "%s/%s", folder, name);
    if (written < 0 || static_cast<size_t>(written) >= sizeof path)
        return false;
    ssize_t length = read_text(path);
    return length >= 0 && cgroup_value(text_buffer, text_buffer + length, value);
}

// Returns the sum of the numbers of the fields of the memory.stat file in
// folder, each field missing counted as 0, or UINT64_MAX on overflow.
static uint64_t read_stat_sum(const char* folder, const char* const* fields, size_t count) {
    char path[cgroup_folder_capacity + 64];
    int written = snprintf(path, sizeof path, "%s/memory.stat", folder);
    if (written < 0 || static_cast<size_t>(written) >= sizeof path)
        return 0;
    ssize_t length = read_text(path);
    if (length < 0)
        return 0;
    uint64_t sum = 0;
    for (size_t f = 0; f < count; f++) {
        uint64_t value;
        if (text_field_value(text_buffer, text_buffer + length, fields[f], &value) &&
            __builtin_add_overflow(sum, value, &sum))
            return UINT64_MAX;
    }
    return sum;
}

// The names of a memory cgroup's files in each layout.
struct CgroupFiles {
    const char* limit;
    const char* usage;
    const char* file_pages[2]; // in memory.stat: the page cache, which the
                               // kernel takes back before it runs out
};

static const CgroupFiles v1_files = {
    "memory.limit_in_bytes", "memory.usage_in_bytes", {"total_active_file", "total_inactive_file"}};
static const CgroupFiles v2_files = {
    "memory.max", "memory.current", {"active_file", "inactive_file"}};

// Returns the smaller of bound and what the cgroup in folder lets its
// processes take beyond what they use; leaf says whether it is the
// process's own cgroup, whose v1 memory.stat also tells the smallest limit
// of the ancestors, seen or not.
static uint64_t cgroup_level_room(const char* folder, CgroupVersion version, bool leaf,
                                  uint64_t bound) {
    const CgroupFiles* files = version == cgroup_v1 ? &v1_files : &v2_files;
    uint64_t limit;
    if (!read_cgroup_file(folder, files->limit, &limit))
        limit = UINT64_MAX;
    if (version == cgroup_v1 && leaf) {
        char path[cgroup_folder_capacity + 64];
        int written = snprintf(path, sizeof path, "%s/memory.stat", folder);
        uint64_t ancestors_limit;
        if (written >= 0 && static_cast<size_t>(written) < sizeof path &&
            read_field(path, "hierarchical_memory_limit", &ancestors_limit) &&
            ancestors_limit < limit)
            limit = ancestors_limit;
    }
    // A limit at or above the bound cannot lower it, whatever is used.
    if (limit >= bound)
        return bound;
    uint64_t usage;
    if (!read_cgroup_file(folder, files->usage, &usage))
        return limit;
    uint64_t cache = read_stat_sum(folder, files->file_pages, 2);
    uint64_t used = usage - (cache < usage ? cache : usage);
    return limit > used ? limit - used : 0;
}

// Returns the smaller of bound and what the memory cgroups of version on
// the process's own path let it take, its own and every ancestor that
// counts it; bound when the process has no such cgroup or it cannot be
// read.
static uint64_t cgroup_room(CgroupVersion version, uint64_t bound) {
    ssize_t length = read_text("/proc/self/cgroup");
    TextSpan path;
    if (length < 0 || !cgroup_path(text_buffer, text_buffer + length, version, &path))
        return bound;
    // The path is kept while text_buffer is read over.
    char own_path[cgroup_folder_capacity];
    size_t path_length = static_cast<size_t>(path.last - path.first);
    if (path_length >= sizeof own_path)
        return bound;
    memcpy(own_path, path.first, path_length);
    TextSpan own = {own_path, own_path + path_length};

    length = read_text("/proc/self/mountinfo");
    if (length < 0)
        return bound;
    char folder[cgroup_folder_capacity];
    size_t top_length = 0;
    bool found = false;
    for (const char* line = text_buffer; !found && line < text_buffer + length;) {
        const char* end = static_cast<const char*>(
            memchr(line, '\n', static_cast<size_t>(text_buffer + length - line)));
        if (end == nullptr)
            end = text_buffer + length;
        TextSpan mount_point, root;
        found = cgroup_mount(line, end, version, &mount_point, &root) &&
                cgroup_folder(mount_point, root, own, folder, sizeof folder, &top_length);
        line = end + 1;
    }
    if (!found)
        return bound;

    size_t folder_length = strlen(folder);
    for (bool leaf = true;; leaf = false) {
        // Above a v1 cgroup that does not count its children's use, none
        // counts the process's.
        uint64_t hierarchy;
        if (!leaf && version == cgroup_v1 &&
            read_cgroup_file(folder, "memory.use_hierarchy", &hierarchy) && hierarchy == 0)
            break;
        bound = cgroup_level_room(folder, version, leaf, bound);
        if (folder_length <= top_length)
            break;
        while (folder_length > top_length && folder[folder_length - 1] != '/')
            folder_length--;
        if (folder_length > top_length)
            folder_length--;
        folder[folder_length] = '\0';
    }
    return bound;
}

// Returns the smaller of bound and what the resource limit lets the
// process take beyond what it has, as the field of /proc/self/status
// counts it; the limit itself when that cannot be read.
static uint64_t resource_limit_room(int resource, const char* field, uint64_t bound) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return bound;
    uint64_t room = limit.rlim_cur;
    uint64_t used;
    if (read_field("/proc/self/status", field, &used))
        room = room > used ? room - used : 0;
    return room < bound ? room : bound;
}

// The kernel's own estimate of what can be had without swapping leaves out
// the free swap on purpose: a tensor that lives in swap is written there
// once while it is read and brought back whole to be printed, which
// takes the disk's time and the other programs' memory.
MemoryFigures platform_available_memory() {
    uint64_t resident = UINT64_MAX;
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0)
        resident = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
    uint64_t free_memory;
    if (read_field("/proc/meminfo", "MemAvailable:", &free_memory) && free_memory < resident)
        resident = free_memory;
    resident = cgroup_room(cgroup_v2, resident);
    resident = cgroup_room(cgroup_v1, resident);
    uint64_t mapped = resource_limit_room(RLIMIT_AS, "VmSize:", UINT64_MAX);
    mapped = resource_limit_room(RLIMIT_DATA, "VmData:", mapped);
    MemoryFigures available = {resident, mapped};
    return available;
}

// The pipe buffer asked for: the most an unprivileged process may set by
// default (/proc/sys/fs/pipe-max-size), sixteen times the usual 64 KiB.
static const int output_pipe_size = 1024 * 1024;

// The pages of a pipe's buffer are counted in the memory cgroup of the
// process that writes them.
size_t platform_output_pipe_bytes() {
    int size = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (size < 0)
        return 0;
    return static_cast<size_t>(size > output_pipe_size ? size : output_pipe_size);
}

// Asks for output_pipe_size bytes, and failing that for each half of it in
// turn down to the pipe's present size: a lower limit, or a user past the
// pages the system allows for pipes, refuses the larger ones.
void platform_enlarge_output_pipe() {
    int size = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (size < 0)
        return;
    for (int wanted = output_pipe_size; wanted > size; wanted /= 2)
        if (fcntl(STDOUT_FILENO, F_SETPIPE_SZ, wanted) >= 0)
            return;
}

uint64_t platform_milliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void platform_sleep(uint32_t ms) {
    struct timespec wanted = {static_cast<time_t>(ms / 1000),
                              static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
    }
}

// The process's number, the time to the nanosecond and where the system
// put the stack.
uint64_t platform_random_seed() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int here = 0;
    return static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(now.tv_nsec) ^
           static_cast<uint64_t>(now.tv_sec) << 20 ^ reinterpret_cast<uintptr_t>(&here);
}
