// Memory in the two figures the system limits.
#ifndef TENZOR_PLATFORM_MEMORY_FIGURES_H
#define TENZOR_PLATFORM_MEMORY_FIGURES_H

#include <cstdint>

// Bytes of memory in the two ways the system counts them: resident, the
// pages that are filled, which the system must find in its memory; and
// mapped, the address space (Linux) or the commit (Windows), which the
// limits of a process count.  UINT64_MAX stands for "not known" in what
// the system tells, and for "more than 64 bits can say" in an estimate.
struct MemoryFigures {
    uint64_t resident;
    uint64_t mapped;
};

#endif
