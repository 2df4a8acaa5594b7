// A stand-in for the shell of a Windows console: runs the program named by
// its first argument in the same console, waits for it to end, and writes
// to the file named by its second argument the program's exit status and
// how many key presses are left in the console's input, which the shell
// would read next.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

// The most input records looked at; a test types far fewer.
static const DWORD records_max = 4096;

// Returns the number of key presses waiting in the console's input, or -1
// when the console's input cannot be read.
static long keys_waiting() {
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return -1;
    static INPUT_RECORD records[records_max];
    DWORD got = 0;
    long keys = -1;
    if (PeekConsoleInputA(input, records, records_max, &got)) {
        keys = 0;
        for (DWORD r = 0; r < got; r++)
            if (records[r].EventType == KEY_EVENT && records[r].Event.KeyEvent.bKeyDown)
                keys++;
    }
    CloseHandle(input);
    return keys;
}

// Returns 0 once the report is written, 2 when the program cannot be run
// or the report cannot be written.
int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    char command[MAX_PATH + 3];
    if (strlen(argv[1]) + 3 > sizeof command)
        return 2;
    snprintf(command, sizeof command, "\"%s\"", argv[1]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(argv[1], command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 2;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    FILE* report = fopen(argv[2], "w");
    if (report == nullptr)
        return 2;
    fprintf(report, "status %lu keys %ld\n", static_cast<unsigned long>(status), keys_waiting());
    return fclose(report) == 0 ? 0 : 2;
}
