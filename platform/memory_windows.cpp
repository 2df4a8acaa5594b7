// What the memory of the program asks of Windows: the mappings of the
// arena's chunks, committed at once as the system counts them against its
// commit limit, their pages filled ahead, and the worker thread that fills
// them.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

static const size_t page_size = 4096;

void* platform_map_memory(size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void platform_unmap_memory(void* start, size_t /*size*/) {
    VirtualFree(start, 0, MEM_RELEASE);
}

// Windows has no call that fills committed pages without touching them, so
// each page is touched by an atomic OR of nothing into one of its bytes: it
// faults the page in for writing, and a write of another thread to that
// byte lands either before it, which the OR keeps, or after it.  The
// commit was charged when the memory was mapped, so the touch finds the
// memory it needs.
PageFillStatus platform_fill_pages(void* start, size_t size) {
    char* last = static_cast<char*>(start) + size;
    for (char* byte = static_cast<char*>(start); byte < last;
         byte += page_size - reinterpret_cast<uintptr_t>(byte) % page_size)
        __atomic_fetch_or(byte, 0, __ATOMIC_RELAXED);
    return pages_filled;
}

// The worker's stack, reserved by the system at its first page committed:
// the worker goes a few hundred bytes deep.
static const SIZE_T worker_stack_size = 64 << 10;

static SRWLOCK worker_lock = SRWLOCK_INIT;
static CONDITION_VARIABLE worker_condition = CONDITION_VARIABLE_INIT;
static HANDLE worker_thread = nullptr;
static void (*worker_work)();

static DWORD WINAPI run_worker(LPVOID /*unused*/) {
    worker_work();
    return 0;
}

bool platform_start_worker(void (*work)()) {
    worker_work = work;
    worker_thread = CreateThread(nullptr, worker_stack_size, run_worker, nullptr,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return worker_thread != nullptr;
}

void platform_join_worker() {
    WaitForSingleObject(worker_thread, INFINITE);
    CloseHandle(worker_thread);
    worker_thread = nullptr;
}

void platform_lock_worker() {
    AcquireSRWLockExclusive(&worker_lock);
}

void platform_unlock_worker() {
    ReleaseSRWLockExclusive(&worker_lock);
}

void platform_wait_worker() {
    SleepConditionVariableSRW(&worker_condition, &worker_lock, INFINITE, 0);
}

void platform_signal_worker() {
    WakeConditionVariable(&worker_condition);
}
