// Writes what a console window shows, for a test that cannot read its
// pixels: finds the one running process of the name given by the first
// argument, attaches to its console and writes to the file named by the
// second argument the cursor's position, "cursor X Y", then every row of
// the console's screen buffer, top to bottom, without its trailing
// spaces, in UTF-8, each on a line of its own.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

// The exit statuses.
static const int written = 0;
static const int failed = 2;
// No process of the name, or none with a console to attach to: it may
// not have started yet or have ended already, and the test asks again.
static const int not_there = 3;

// Returns the id of the one process named name, 0 when there is none, or
// -1 when there are several or the processes cannot be listed.
static long long process_named(const wchar_t* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    long long found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, name) != 0)
            continue;
        if (found != 0) {
            found = -1;
            break;
        }
        found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// Returns the first length characters of row as UTF-8, without their
// trailing spaces.
static std::string utf8_row(const wchar_t* row, DWORD length) {
    while (length > 0 && row[length - 1] == L' ')
        length--;
    if (length == 0)
        return std::string();
    int size = static_cast<int>(length);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, row, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, row, size, &text[0], bytes, nullptr, nullptr);
    return text;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fputs("usage: console_screen PROCESS_NAME REPORT\n", stderr);
        return failed;
    }
    long long process = process_named(argv[1]);
    if (process < 0) {
        fputs("console_screen: no one process of that name\n", stderr);
        return failed;
    }
    if (process == 0)
        return not_there;
    // A process has one console at most: whatever Wine gave this one goes.
    FreeConsole();
    if (!AttachConsole(static_cast<DWORD>(process)))
        return not_there;
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
        return not_there;
    std::string text = "cursor " + std::to_string(info.dwCursorPosition.X) + " " +
                       std::to_string(info.dwCursorPosition.Y) + "\n";
    std::vector<wchar_t> row(static_cast<size_t>(info.dwSize.X));
    for (SHORT y = 0; y < info.dwSize.Y; y++) {
        DWORD got = 0;
        COORD start = {0, y};
        if (!ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), start,
                                         &got))
            return not_there;
        text += utf8_row(row.data(), got) + "\n";
    }
    CloseHandle(screen);
    FILE* report = _wfopen(argv[2], L"wb");
    if (report == nullptr)
        return failed;
    bool whole = fwrite(text.data(), 1, text.size(), report) == text.size();
    return fclose(report) == 0 && whole ? written : failed;
}
