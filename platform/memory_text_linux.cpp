/*
 * Scans kernel text held in memory, without allocating or copying until a folder name is built.
 * Small helpers find a byte, skip blanks, read a number or compare a word, and the public
 * functions combine them line by line or field by field. cgroup_path and cgroup_mount hand back
 * spans that point into the caller's text, so that text must stay unchanged while they are used.
 * cgroup_folder joins those spans into one NUL-terminated path, and it alone undoes octal escapes.
 */
#include "platform/memory_text_linux.h"

#include <cstring>

// Returns the first byte of [first, last) that is c, or last.
static const char* find_byte(const char* first, const char* last, char c) {
    const void* found = memchr(first, c, static_cast<size_t>(last - first));
    return found != nullptr ? static_cast<const char*>(found) : last;
}

static const char* skip_blanks(const char* first, const char* last) {
    while (first < last && (*first == ' ' || *first == '\t'))
        first++;
    return first;
}

// Returns the end of the decimal number at the start of [first, last) with
// its value in *value, or nullptr when no digit starts it or it passes 64
// bits.
static const char* read_number(const char* first, const char* last, uint64_t* value) {
    const char* p = first;
    uint64_t number = 0;
    // Both steps are checked, so 18446744073709551615 is accepted, while a last digit of 6
    // overflows in the addition. *value is written only on success.
    for (; p < last && *p >= '0' && *p <= '9'; p++)
        if (__builtin_mul_overflow(number, 10, &number) ||
            __builtin_add_overflow(number, static_cast<uint64_t>(*p - '0'), &number))
            return nullptr;
    if (p == first)
        return nullptr;
    *value = number;
    return p;
}

// Comparing the lengths first keeps memcmp inside the span and stops a mere prefix from matching:
// "cgroup" is not "cgroup2".
static bool is_word(const char* first, const char* last, const char* word) {
    size_t length = strlen(word);
    return static_cast<size_t>(last - first) == length && memcmp(first, word, length) == 0;
}

// Returns whether the comma-separated list [first, last) has word in it.
static bool list_has(const char* first, const char* last, const char* word) {
    // With <=, an empty last item is still compared. The step past the final item sets first to
    // last + 1, which ends the loop.
    while (first <= last) {
        const char* item_end = find_byte(first, last, ',');
        if (is_word(first, item_end, word))
            return true;
        first = item_end + 1;
    }
    return false;
}

bool text_field_value(const char* first, const char* last, const char* name, uint64_t* value) {
    size_t name_length = strlen(name);
    for (const char* line = first; line < last;) {
        const char* end = find_byte(line, last, '\n');
        size_t length = static_cast<size_t>(end - line);
        // The length test comes first so that line[name_length] lies within the line. The blank
        // after the name keeps a longer name with the same beginning from matching.
        if (length > name_length && memcmp(line, name, name_length) == 0 &&
            (line[name_length] == ' ' || line[name_length] == '\t')) {
            uint64_t number = 0;
            // For "VmSize:  2048 kB" this reads 2048, and the unit below makes it 2097152. The
            // first line with the name decides: if its number is malformed, no later line is
            // tried.
            const char* after = read_number(skip_blanks(line + name_length, end), end, &number);
            if (after == nullptr)
                return false;
            after = skip_blanks(after, end);
            if (is_word(after, end, "kB")) {
                if (__builtin_mul_overflow(number, 1024, &number))
                    return false;
            } else if (after != end) {
                return false;
            }
            *value = number;
            return true;
        }
        line = end + 1;
    }
    return false;
}

bool cgroup_value(const char* first, const char* last, uint64_t* value) {
    if (last > first && last[-1] == '\n')
        last--;
    if (is_word(first, last, "max")) {
        *value = UINT64_MAX;
        return true;
    }
    uint64_t number = 0;
    const char* end = read_number(first, last, &number);
    // The number must fill the whole text, so "12 34" is refused, as is an empty text, for which
    // read_number returns nullptr.
    if (end == nullptr || end != last)
        return false;
    *value = number;
    return true;
}

bool cgroup_path(const char* first, const char* last, CgroupVersion version, TextSpan* path) {
    for (const char* line = first; line < last;) {
        const char* end = find_byte(line, last, '\n');
        // hierarchy-ID:controller-list:cgroup-path; the path may hold colons.
        const char* id_end = find_byte(line, end, ':');
        // Only the first two colons divide the line. In "4:cpu,memory:/a:b" the path is "/a:b". A
        // line with fewer than two colons leaves list_end at end and is skipped.
        const char* list_end = id_end != end ? find_byte(id_end + 1, end, ':') : end;
        if (list_end != end) {
            bool matches = version == cgroup_v2
                               ? is_word(line, id_end, "0") && list_end == id_end + 1
                               : list_has(id_end + 1, list_end, "memory");
            if (matches) {
                path->first = list_end + 1;
                path->last = end;
                return true;
            }
        }
        line = end + 1;
    }
    return false;
}

bool cgroup_mount(const char* first, const char* last, CgroupVersion version, TextSpan* mount_point,
                  TextSpan* root) {
    // mount-ID parent-ID major:minor root mount-point options [optional
    // fields...] - type source super-options, parted by single spaces.
    TextSpan fields[5];
    const char* p = first;
    for (int f = 0; f < 5; f++) {
        if (p >= last)
            return false;
        fields[f].first = p;
        fields[f].last = find_byte(p, last, ' ');
        p = fields[f].last + 1;
    }
    const char* end;
    // The number of optional fields varies, so the lone "-" is what marks where the filesystem
    // type follows. A line that ends without it is refused.
    for (;; p = end + 1) {
        if (p >= last)
            return false;
        end = find_byte(p, last, ' ');
        if (is_word(p, end, "-"))
            break;
    }
    const char* type = end + 1;
    if (type >= last)
        return false;
    const char* type_end = find_byte(type, last, ' ');
    bool matches;
    if (version == cgroup_v2) {
        matches = is_word(type, type_end, "cgroup2");
    } else {
        if (!is_word(type, type_end, "cgroup") || type_end >= last)
            return false;
        // Steps over the source field to the super-options, where v1 names its controllers. If the
        // line ends with the source, options becomes last + 1 and the next test refuses it.
        const char* options = find_byte(type_end + 1, last, ' ') + 1;
        if (options > last)
            return false;
        matches = list_has(options, find_byte(options, last, ' '), "memory");
    }
    if (!matches)
        return false;
    *root = fields[3];
    *mount_point = fields[4];
    return true;
}

// Returns the end of what was written, or nullptr when it did not fit
// before out_end: the bytes of [first, last) with mountinfo's escapes of
// three octal digits after a backslash undone.
static char* copy_unescaped(const char* first, const char* last, char* out, char* out_end) {
    for (const char* p = first; p < last; out++) {
        if (out == out_end)
            return nullptr;
        // A first digit of at most 3 keeps the value within a byte: \040 gives 4 * 8 = 32, and
        // \377 gives 255. A backslash without three such digits is copied as it stands.
        if (*p == '\\' && last - p >= 4 && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' &&
            p[2] <= '7' && p[3] >= '0' && p[3] <= '7') {
            *out = static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
            p += 4;
        } else {
            *out = *p++;
        }
    }
    return out;
}

bool cgroup_folder(TextSpan mount_point, TextSpan root, TextSpan path, char* out, size_t capacity,
                   size_t* top_length) {
    if (capacity == 0)
        return false;
    // One byte is held back for the NUL. The mount point is written before the root is checked, so
    // on false out may hold an unterminated piece and must not be used.
    char* out_end = out + capacity - 1;
    char* written = copy_unescaped(mount_point.first, mount_point.last, out, out_end);
    if (written == nullptr)
        return false;
    // The root, unescaped, starts the path, whole folders of it.
    char root_text[4096];
    char* root_end = copy_unescaped(root.first, root.last, root_text, root_text + sizeof root_text);
    if (root_end == nullptr)
        return false;
    size_t root_length = static_cast<size_t>(root_end - root_text);
    // Dropping the final slash turns a root of "/" into length 0, which lets the whole path count
    // as below it.
    if (root_length > 0 && root_text[root_length - 1] == '/')
        root_length--;
    size_t path_length = static_cast<size_t>(path.last - path.first);
    // The byte after the root must be a slash, so root "/a" takes "/a/b" but not "/ab".
    if (path_length < root_length || memcmp(path.first, root_text, root_length) != 0 ||
        (path_length > root_length && path.first[root_length] != '/'))
        return false;
    const char* below = path.first + root_length;
    // "/" below the root adds nothing to the mount point.
    if (path.last - below == 1)
        below = path.last;
    size_t below_length = static_cast<size_t>(path.last - below);
    if (below_length > static_cast<size_t>(out_end - written))
        return false;
    // With mount point "/sys/fs/cgroup", root "/" and path "/user/x", out becomes
    // "/sys/fs/cgroup/user/x" and *top_length 14, the length at which cgroup_room stops climbing
    // to parent folders.
    memcpy(written, below, below_length);
    written[below_length] = '\0';
    *top_length = static_cast<size_t>(written - out);
    return true;
}
