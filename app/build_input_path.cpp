#include "app/build_input_path.h"

#include "app/end_run.h"
#include "app/messages.h"

#include <cstdlib>
#include <cstring>

static const char inputs_folder[] = "inputs";

size_t path_length(const char* text, size_t length, PathStyle style) {
    if (!style.utf16_units)
        return length;
    // Each character has one lead byte; four-byte ones need a surrogate pair.
    size_t units = 0;
    for (size_t b = 0; b < length; b++) {
        unsigned char byte = static_cast<unsigned char>(text[b]);
        units += (byte & 0xc0) != 0x80;
        units += byte >= 0xf0;
    }
    return units;
}

bool join_input_path(const char* executable_path, PathStyle style, const char* file_name, char* out,
                     size_t capacity) {
    if (capacity == 0)
        return false;
    out[0] = '\0';
    const char* last_separator = strrchr(executable_path, style.separator);
    size_t folder_length =
        last_separator == nullptr ? 0 : static_cast<size_t>(last_separator - executable_path) + 1;
    size_t inputs_length = sizeof inputs_folder - 1;
    size_t name_length = strlen(file_name);
    size_t bytes = folder_length + inputs_length + 1 + name_length;
    // current_path holds the folder alone, which is shorter than the whole.
    if (bytes >= capacity || bytes >= path_capacity)
        return false;
    size_t units = path_length(executable_path, folder_length, style) + inputs_length + 1 +
                   path_length(file_name, name_length, style);
    if (units > path_length_max)
        return false;

    char current_path[path_capacity];
    memcpy(current_path, executable_path, folder_length);
    current_path[folder_length] = '\0';

    char* p = out;
    memcpy(p, current_path, folder_length);
    p += folder_length;
    memcpy(p, inputs_folder, inputs_length);
    p += inputs_length;
    *p++ = style.separator;
    memcpy(p, file_name, name_length + 1);
    return true;
}

// Says why the path cannot be had, waits for a key and ends with status 1.
[[noreturn]] static void fail(ExecutablePathStatus status) {
    write_path_fault(status);
    exit(end_run(1));
}

void build_input_path(const char* file_name, char* out) {
    // Static, as a Windows path may take nearly a hundred kilobytes.
    static char exePath[executable_path_capacity];
    out[0] = '\0';
    ExecutablePathStatus status = platform_executable_path(exePath, sizeof exePath);
    if (status != executable_path_ok)
        fail(status);
    if (!join_input_path(exePath, platform_path_style, file_name, out, path_capacity))
        fail(executable_path_too_long);
}
