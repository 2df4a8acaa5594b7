// The platform services on Windows.  Paths are held as UTF-8 in the rest of
// the program and turned into UTF-16 only here, so that folders with any
// letters in their names (C:\Users\Jožo\Plocha) work.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <conio.h>
#include <sys/stat.h>
#include <sys/types.h>

const char platform_separator = '\\';

// The most UTF-16 units of a path given to _wfopen, the NUL included.
static const int wide_path_capacity = MAX_PATH;

ExecutablePathStatus platform_executable_path(char* out, size_t capacity) {
    if (capacity == 0)
        return executable_path_too_long;
    out[0] = '\0';
    HMODULE handle = GetModuleHandleW(nullptr);
    if (handle == nullptr)
        return executable_path_no_module;
    wchar_t exePath[255];
    const DWORD exe_path_units = sizeof exePath / sizeof exePath[0];
    DWORD length = GetModuleFileNameW(handle, exePath, exe_path_units);
    if (length == 0)
        return executable_path_unavailable;
    if (length >= exe_path_units) // cut short: ERROR_INSUFFICIENT_BUFFER
        return executable_path_too_long;

    // The UTF-8 text's length first, then the text itself when it fits
    // with its NUL.
    int units = static_cast<int>(length);
    int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, exePath, units, nullptr, 0,
                                     nullptr, nullptr);
    if (needed <= 0)
        return executable_path_unavailable; // not valid UTF-16
    if (static_cast<size_t>(needed) >= capacity)
        return executable_path_too_long;
    int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, exePath, units, out, needed,
                                      nullptr, nullptr);
    if (written != needed) {
        out[0] = '\0';
        return executable_path_unavailable;
    }
    out[written] = '\0';
    return executable_path_ok;
}

FILE* platform_open_input(const char* path) {
    wchar_t wide_path[wide_path_capacity];
    int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_path, wide_path_capacity);
    if (units <= 0)
        return nullptr; // not valid UTF-8, or longer than the buffer
    return _wfopen(wide_path, L"r");
}

bool platform_file_size(FILE* file, uint64_t* size) {
    struct _stati64 status;
    if (_fstati64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG ||
        status.st_size < 0)
        return false;
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

uint64_t platform_physical_memory() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullTotalPhys;
}

void platform_read_key() {
    // Redirected input (a file, a pipe, none at all) has no console: there
    // is no one to press a key.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return;
    int key = _getch();
    // Arrow and function keys come as 0 or 0xE0 and then a second code.
    if (key == 0 || key == 0xE0)
        _getch();
}
