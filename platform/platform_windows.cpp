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
// After windows.h, whose types it uses; in version 2 its functions are
// kernel32's own, with no psapi.dll to link.
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif
#include <psapi.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

const PathStyle platform_path_style = {'\\', true};

const bool platform_crlf_text = true;

// The most UTF-16 units of a path given to _wfopen, the NUL included.
static const int wide_path_capacity = MAX_PATH;

// The most UTF-16 units of any path, the NUL included.
static const DWORD module_path_units_max = 32768;

// Returns the running module's full path, its length in *length, in a
// buffer of the program's own, or nullptr with *status saying why there is
// none.  A path that fills the buffer to the brim was cut short.
static const wchar_t* module_path(DWORD* length, ExecutablePathStatus* status) {
    static wchar_t exePath[module_path_units_max];
    HMODULE handle = GetModuleHandleW(nullptr);
    if (handle == nullptr) {
        *status = executable_path_no_module;
        return nullptr;
    }
    *length = GetModuleFileNameW(handle, exePath, module_path_units_max);
    if (*length == 0) {
        *status = executable_path_unavailable;
        return nullptr;
    }
    if (*length >= module_path_units_max) {
        *status = executable_path_too_long;
        return nullptr;
    }
    return exePath;
}

ExecutablePathStatus platform_executable_path(char* out, size_t capacity) {
    if (capacity == 0)
        return executable_path_too_long;
    out[0] = '\0';
    DWORD length = 0;
    ExecutablePathStatus status = executable_path_ok;
    const wchar_t* exePath = module_path(&length, &status);
    if (exePath == nullptr)
        return status;

    // The UTF-8 text's length first, then the text itself when it fits
    // with its NUL.
    int units = static_cast<int>(length);
    int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, exePath, units, nullptr, 0,
                                     nullptr, nullptr);
    if (needed > 0 && static_cast<size_t>(needed) >= capacity)
        status = executable_path_too_long;
    else if (needed > 0 && WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, exePath, units, out,
                                               needed, nullptr, nullptr) == needed)
        out[needed] = '\0';
    else
        status = executable_path_unavailable; // not valid UTF-16, or not converted
    if (status != executable_path_ok)
        out[0] = '\0';
    return status;
}

// _wfopen refuses a folder as it refuses a missing file; the folder is told
// apart afterwards, so that it gets the same answer as on other platforms.
// The file is opened in binary mode: the reader translates its text.
InputOpenStatus platform_open_input(const char* path, FILE** file) {
    *file = nullptr;
    wchar_t wide_path[wide_path_capacity];
    int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_path, wide_path_capacity);
    if (units <= 0)
        return input_open_failed; // not valid UTF-8, or longer than the buffer
    *file = _wfopen(wide_path, L"rb");
    if (*file != nullptr)
        return input_open_ok;
    if (errno == ENOMEM)
        return input_open_no_memory;
    DWORD attributes = GetFileAttributesW(wide_path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return input_open_unreadable;
    return input_open_failed;
}

bool platform_file_size(FILE* file, uint64_t* size) {
    struct _stati64 status;
    if (_fstati64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG ||
        status.st_size < 0)
        return false;
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

// Standard output stays in text mode, where the C library ends the lines
// of the messages in CR LF, and is in binary mode only while these bytes go
// out.  The library translates as it hands its buffer to the system, so
// the buffer is emptied before each change of mode.
bool platform_write_output(const char* bytes, size_t length) {
    if (ferror(stdout) || fflush(stdout) != 0)
        return false;
    int descriptor = _fileno(stdout);
    int mode = _setmode(descriptor, _O_BINARY);
    bool written = fwrite(bytes, 1, length, stdout) == length;
    written = fflush(stdout) == 0 && written;
    if (mode != -1)
        _setmode(descriptor, mode);
    return written;
}

static uint64_t room_under(uint64_t limit, uint64_t used, uint64_t bound) {
    uint64_t room = limit > used ? limit - used : 0;
    return room < bound ? room : bound;
}

// Returns the smaller of bound and what the limits of the job the process
// runs in leave it: its own limit less its commit, the job's less at
// least that.  The job's other processes are not asked for their share;
// the allocation that passes the job's limit fails and says so itself.
static uint64_t job_room(uint64_t bound) {
    BOOL in_job = FALSE;
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job)
        return bound;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr))
        return bound;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    uint64_t committed = 0;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        committed = counters.PagefileUsage;
    DWORD flags = limits.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
        bound = room_under(limits.ProcessMemoryLimit, committed, bound);
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
        bound = room_under(limits.JobMemoryLimit, committed, bound);
    return bound;
}

// The memory in use that the system would have to page out is left out,
// as is the page file beyond the physical memory: a tensor held there is
// written out while it is read and read back whole to be printed.  What
// the process maps is committed at once, so the commit limit and the job's
// limits, which count commit, bound what it may map.
MemoryFigures platform_available_memory() {
    MemoryFigures available = {UINT64_MAX, UINT64_MAX};
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        available.resident = status.ullAvailPhys;
        available.mapped = status.ullAvailPageFile;
    }
    available.mapped = job_room(available.mapped);
    return available;
}

// A pipe's buffer is fixed by the process that makes the pipe, which here
// is the reader, and it is the system's, not the writer's.
void platform_enlarge_output_pipe() {}

size_t platform_output_pipe_bytes() {
    return 0;
}

uint64_t platform_milliseconds() {
    return GetTickCount64();
}

void platform_sleep(uint32_t ms) {
    Sleep(ms);
}

// The process's number, the performance counter and where the system put
// the stack.
uint64_t platform_random_seed() {
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    int here = 0;
    return static_cast<uint64_t>(GetCurrentProcessId()) << 32 ^
           static_cast<uint64_t>(counter.QuadPart) ^ reinterpret_cast<uintptr_t>(&here);
}
