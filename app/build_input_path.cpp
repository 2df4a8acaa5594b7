#include "app/build_input_path.h"

#include "app/wait_for_key.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

static const char inputs_folder[] = "inputs";

bool join_input_path(const char* executable_path, char separator, const char* file_name, char* out,
                     size_t capacity) {
    if (capacity == 0)
        return false;
    out[0] = '\0';
    const char* last_separator = strrchr(executable_path, separator);
    size_t folder_length =
        last_separator == nullptr ? 0 : static_cast<size_t>(last_separator - executable_path) + 1;
    size_t inputs_length = sizeof inputs_folder - 1;
    size_t name_length = strlen(file_name);
    if (folder_length >= path_capacity ||
        folder_length + inputs_length + 1 + name_length >= capacity)
        return false;

    char current_path[path_capacity];
    memcpy(current_path, executable_path, folder_length);
    current_path[folder_length] = '\0';

    char* p = out;
    memcpy(p, current_path, folder_length);
    p += folder_length;
    memcpy(p, inputs_folder, inputs_length);
    p += inputs_length;
    *p++ = separator;
    memcpy(p, file_name, name_length + 1);
    return true;
}

// Returns never: writes message, waits for a key, ends with status 1.
[[noreturn]] static void fail(const char* message) {
    std::cout << message;
    wait_for_key();
    exit(1);
}

void build_input_path(const char* file_name, char* out) {
    char exePath[path_capacity];
    out[0] = '\0';
    switch (platform_executable_path(exePath, sizeof exePath)) {
    case executable_path_ok:
        break;
    case executable_path_no_module:
        fail("Module handle is NULL.\n\n");
    case executable_path_unavailable:
        fail("Nepodarila sa zistit cesta k exe-suboru.\n");
    case executable_path_too_long:
        fail("  Cesta k suboru TENZOR.TXT je prilis dlha.\n");
    }
    if (!join_input_path(exePath, platform_separator, file_name, out, path_capacity))
        fail("  Cesta k suboru TENZOR.TXT je prilis dlha.\n");
}
