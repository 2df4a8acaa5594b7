// Runs a program in a new job object whose processes may each commit at
// most a given number of bytes, and ends with the program's exit status:
//
//   run_in_job LIMIT PROGRAM
//
// PROGRAM is started from the working directory with this process's
// standard handles.  Where the system does not report the limit it was
// given back (Wine keeps none), there is nothing to test: the runner
// says so and ends with status 77.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

static const int skipped = 77;

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: run_in_job LIMIT PROGRAM\n");
        return 2;
    }
    unsigned long long limit = wcstoull(argv[1], nullptr, 10);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        fprintf(stderr, "run_in_job: no job object: error %lu\n", GetLastError());
        return 2;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(limit);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION reported = {};
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &reported,
                                   sizeof reported, nullptr) ||
        !(reported.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) ||
        reported.ProcessMemoryLimit != limits.ProcessMemoryLimit) {
        printf("skip: this system does not report a job's memory limit back\n");
        return skipped;
    }

    wchar_t command[1024];
    if (swprintf(command, sizeof command / sizeof command[0], L"\"%ls\"", argv[2]) < 0) {
        fprintf(stderr, "run_in_job: the program's name is too long\n");
        return 2;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // Suspended until it is in the job, so that none of its memory escapes
    // the limit.
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process)) {
        fprintf(stderr, "run_in_job: cannot start the program: error %lu\n", GetLastError());
        return 2;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        fprintf(stderr, "run_in_job: cannot put the program in the job: error %lu\n",
                GetLastError());
        TerminateProcess(process.hProcess, 2);
        return 2;
    }
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
