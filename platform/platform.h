// The few services the program needs from the operating system.  Each
// platform implements them in one file of this folder; nothing else in the
// program knows which platform it runs on.
#ifndef TENZOR_PLATFORM_PLATFORM_H
#define TENZOR_PLATFORM_PLATFORM_H

#include "platform/memory_figures.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How the question for the executable's own path was answered.
enum ExecutablePathStatus {
    executable_path_ok,
    executable_path_no_module,   // the platform has no handle of the running module
    executable_path_unavailable, // the platform cannot tell the path
    executable_path_too_long,    // the path does not fit the caller's buffer
};

// How the platform writes and measures its paths.
struct PathStyle {
    char separator;   // between the folders of a path
    bool utf16_units; // path limits count UTF-16 code units rather than bytes
};

extern const PathStyle platform_path_style;

// The bytes of the longest executable path any platform gives, its NUL
// included: Windows paths have up to 32,767 UTF-16 units, each at most three
// bytes of UTF-8, and a Linux path fits PATH_MAX (4096 bytes).
constexpr size_t executable_path_capacity = 3 * 32767 + 1;

// Returns executable_path_ok with the running executable's full path as a
// NUL-terminated UTF-8 string in out (capacity bytes, the NUL included), or
// another status with out left an empty string.
ExecutablePathStatus platform_executable_path(char* out, size_t capacity);

// Whether the platform's text ends its lines in CR LF and a file's text at
// a Ctrl-Z byte (0x1A), as the C library's text mode on Windows reads and
// writes it.  The program reads the input file and writes the tensor's
// blocks as bytes and does that translation itself, as the library's own is
// far slower.
extern const bool platform_crlf_text;

// How the attempt to open the input file ended.
enum InputOpenStatus {
    input_open_ok,
    input_open_failed,     // missing, or not to be opened
    input_open_unreadable, // there, but a folder, which has nothing to read
    input_open_no_memory,  // the C library has no memory to open the file
};

// Returns input_open_ok with *file the file at the UTF-8 path opened for
// reading its bytes as they are (platform_crlf_text tells what text they
// hold), or another status with *file nullptr.
InputOpenStatus platform_open_input(const char* path, FILE** file);

// Returns true with the size in bytes of the open file, or false when the
// size cannot be learned.
bool platform_file_size(FILE* file, uint64_t* size);

// Returns true once length bytes are written to standard output as they
// are, after everything written there before, or false when standard
// output fails, which ferror(stdout) then tells too.  Once standard output
// has failed it writes nothing more, so that no byte reaches it after one
// that was lost.
bool platform_write_output(const char* bytes, size_t length);

// Returns what the system tells now of the memory this process can still
// get, each figure the least of what the system says, UINT64_MAX where
// none of it can be learned (what cannot be read never refuses).  Resident:
// on Linux the memory free for it on the machine and what its memory
// cgroups on their path up leave; on Windows the available physical
// memory.  Mapped: on Linux what its address-space and data limits leave;
// on Windows what the system's commit limit and the limits of the job it
// runs in leave.
MemoryFigures platform_available_memory();

// Returns the start of size bytes of new memory, zeroed, readable and
// writable, whose pages the system provides as they are first touched; or
// nullptr when the system refuses.  size is a multiple of 64 KiB, the
// granularity of Windows' mappings.
void* platform_map_memory(size_t size);

// Gives back the whole of the size bytes at start that platform_map_memory
// returned.  No page of it may be being filled.
void platform_unmap_memory(void* start, size_t size);

// How a request to fill pages ended.
enum PageFillStatus {
    pages_filled,
    pages_short_of_memory, // the system found no memory for some of them
    pages_not_fillable,    // the system fills no pages ahead of their writes
};

// Returns pages_filled once the system holds every page that holds any of
// the size bytes at start, memory that platform_map_memory returned, ahead
// of their first writes, or another status when it stopped short.  No byte
// there changes, whatever another thread writes meanwhile, so that a thread
// of the process's own can fill the pages that the main thread is about to
// write.
PageFillStatus platform_fill_pages(void* start, size_t size);

// The process's one worker thread, which fills pages ahead of the main
// thread, and the one lock and condition the two share.
//
// Returns true once work runs on a thread of its own, which takes no
// signals, or false when no thread can be started.  Only one runs at a
// time.
bool platform_start_worker(void (*work)());

// Returns once the worker thread has ended.
void platform_join_worker();

void platform_lock_worker();
void platform_unlock_worker();

// Returns after the condition was signalled or spuriously, the lock, which
// the caller holds, given back during the wait and held again after it.
void platform_wait_worker();

// Wakes the thread waiting for the condition, if any.
void platform_signal_worker();

// Returns the milliseconds of a clock that never goes back.
uint64_t platform_milliseconds();

void platform_sleep(uint32_t ms);

// Returns a number that differs from process to process and from run to
// run, to seed a choice that runs side by side must not all make alike.
uint64_t platform_random_seed();

// Asks for a larger buffer behind standard output when it is a pipe, so
// that the program and the pipe's reader take turns less often; leaves it
// as it is when standard output is no pipe or the system refuses.
void platform_enlarge_output_pipe();

// Returns the most bytes that the buffer behind standard output, once
// platform_enlarge_output_pipe has enlarged it, takes of the memory the
// process may fill as the output fills it: 0 where the buffer is not
// counted as the process's, as when standard output is no pipe.
size_t platform_output_pipe_bytes();

// Returns after one key has been read from the console without echo and
// without waiting for Enter, and whatever else was typed or pasted during
// the wait has been thrown away; returns at once when standard output is
// not the console or there is no console to read from.  The console is
// left as it was found.
void platform_read_key();

#endif
