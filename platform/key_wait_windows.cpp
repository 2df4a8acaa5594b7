// The key wait on Windows: one key read from the console without echo,
// when both standard input and standard output are the console's.
#include "platform/platform.h"

#include "platform/paste_discard.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <conio.h>
#include <cstdint>

// Returns whether handle is one of the console's own.
static bool is_console(HANDLE handle) {
    DWORD mode;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

static void flush_console_input() {
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

// Returns true when input arrives within timeout_ms milliseconds, false
// when the console's input stays quiet or cannot be waited for.
static bool wait_for_console_input(int timeout_ms) {
    return WaitForSingleObject(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(timeout_ms)) ==
           WAIT_OBJECT_0;
}

static const ConsoleInput console_input = {flush_console_input, wait_for_console_input,
                                           platform_milliseconds};

void platform_read_key() {
    // The wait keeps the console window open for the one who reads the
    // output there: output redirected to a file or a pipe has no such
    // reader, and redirected input (a file, a pipe, none at all) no one to
    // press a key.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(GetStdHandle(STD_OUTPUT_HANDLE)) || !is_console(input))
        return;
    int key = _getch();
    // Arrow and function keys come as 0 or 0xE0 and then a second code.
    if (key == 0 || key == 0xE0)
        _getch();
    // The rest of what was typed or pasted during the wait is no key of
    // ours and must not reach the program that reads the console next.
    discard_typed_input(&console_input);
}
