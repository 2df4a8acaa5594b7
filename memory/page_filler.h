// The pages of the arena's chunks filled ahead of the arrays' first
// writes, on the worker thread while the load reads the elements: the
// system finds and zeroes a page on its first touch, which on its own
// takes a large part of the load's time.
#ifndef TENZOR_MEMORY_PAGE_FILLER_H
#define TENZOR_MEMORY_PAGE_FILLER_H

#include <cstddef>

// The fewest bytes worth filling ahead: the first writes find the pages of
// fewer sooner than the worker could start on them.
constexpr size_t fill_ahead_min = 1024 * 1024;

// Starts the worker thread that fills the pages ahead, where it can: what
// the thread takes of the memory (its stack, and under Wine two mebibytes
// of the commit) is then the process's before the storage that it fills is
// checked against the memory.
void start_filling_pages();

// Has the pages of the size bytes at start, memory of the arena's chunks,
// filled on the worker thread while the caller goes on, in the order
// asked; what lies there is kept.  Where the system fills no pages ahead,
// or no worker starts, the first writes find the pages as before.
void fill_pages_ahead(void* start, size_t size);

// Returns once no page is being filled ahead, what was asked and not yet
// done dropped, so that the memory can be given back.
void stop_filling_pages();

#endif
