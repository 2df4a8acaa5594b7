// The controls of the fuzz platform: the bytes it serves as the input file
// of the next run, and the closing of that file after the run.
#ifndef TENZOR_FUZZ_PLATFORM_FUZZ_H
#define TENZOR_FUZZ_PLATFORM_FUZZ_H

#include <cstddef>
#include <cstdint>

// The path the program must ask to open: inputs/TENZOR.TXT beside the
// executable the fuzz platform pretends to be.
extern const char fuzz_input_path[];

// The memory the fuzz platform says is available: low enough that a huge
// declared order is refused before anything is allocated, or for a file
// of unknown size after a few arrays; far above what a fuzz input can
// fill with elements.  What it may map is lower still, so that no run
// spends long on the millions of empty arrays of an order such as
// 1000000 x 0 x 5, which fill no page but take a byte of address each.
constexpr uint64_t fuzz_available_memory = 16ull * 1024 * 1024;
constexpr uint64_t fuzz_mappable_memory = 2ull * 1024 * 1024;

// Makes the size bytes at data, which the caller keeps
// until fuzz_close_input, the content of the file opened next.
void fuzz_set_input(const uint8_t* data, size_t size);

// Closes the file platform_open_input opened, if any.
void fuzz_close_input();

#endif
