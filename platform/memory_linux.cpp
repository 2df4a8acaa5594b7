// What the memory of the program asks of Linux: the mappings of the
// arena's chunks, their pages filled ahead, and the worker thread that
// fills them.  The fuzz platform links this file too.
#include "platform/platform.h"

#include "platform/sanitizers.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sys/mman.h>

// Linux 5.14 on; older systems refuse it as an unknown advice.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

static const size_t page_size = 4096;

// An anonymous mapping has no file, which mmap is told by -1; the mapping
// is the caller's to give back.
void* platform_map_memory(size_t size) {
    // cppcheck-suppress invalidFunctionArg
    void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // cppcheck-suppress memleak
    return start == MAP_FAILED ? nullptr : start;
}

void platform_unmap_memory(void* start, size_t size) {
    munmap(start, size);
}

// The system fills the pages as a write would find them, and writes
// nothing: what another thread writes there meanwhile stays.  It takes
// whole pages, from the one that holds start.
PageFillStatus platform_fill_pages(void* start, size_t size) {
    size_t into_page = reinterpret_cast<uintptr_t>(start) % page_size;
    if (madvise(static_cast<char*>(start) - into_page, into_page + size, MADV_POPULATE_WRITE) == 0)
        return pages_filled;
    return errno == EINVAL ? pages_not_fillable : pages_short_of_memory;
}

// The worker's stack, in the program's own data, so that the process maps
// no more with the worker than without it, below it a guard page that a
// stack growing past its end would hit.  The worker goes a few hundred
// bytes deep; the C library keeps its record of the thread at the top of
// a stack it is handed, which is what the rest of the 64 KiB is for.
// ThreadSanitizer keeps far more there.  Under AddressSanitizer the guard
// page stays readable: its leak checker reads all of the program's data.
static const size_t worker_stack_size = thread_sanitizer_watches ? 8 << 20 : 64 << 10;
alignas(4096) static char worker_stack[page_size + worker_stack_size];

static pthread_mutex_t worker_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t worker_condition = PTHREAD_COND_INITIALIZER;
static pthread_t worker_thread;
static void (*worker_work)();

static void* run_worker(void* /*unused*/) {
    worker_work();
    return nullptr;
}

bool platform_start_worker(void (*work)()) {
    static bool guarded = address_sanitizer_watches;
    if (!guarded)
        guarded = mprotect(worker_stack, page_size, PROT_NONE) == 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    // The signals are all the main thread's: the worker starts with every
    // one blocked.
    sigset_t all, earlier;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &earlier);
    worker_work = work;
    bool started =
        pthread_attr_setstack(&attributes, worker_stack + page_size, worker_stack_size) == 0 &&
        pthread_create(&worker_thread, &attributes, run_worker, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    pthread_attr_destroy(&attributes);
    return started;
}

void platform_join_worker() {
    pthread_join(worker_thread, nullptr);
}

void platform_lock_worker() {
    pthread_mutex_lock(&worker_lock);
}

void platform_unlock_worker() {
    pthread_mutex_unlock(&worker_lock);
}

void platform_wait_worker() {
    pthread_cond_wait(&worker_condition, &worker_lock);
}

void platform_signal_worker() {
    pthread_cond_signal(&worker_condition);
}
