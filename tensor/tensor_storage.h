// The load and the release of the tensor's storage: each array allocated
// just before it is needed, each row just before its elements are read,
// so that a file that ends early has taken no more than it filled, and
// the storage checked against the memory the process can get before it is
// taken and again while it grows (memory/storage_budget.h).
#ifndef TENZOR_TENSOR_TENSOR_STORAGE_H
#define TENZOR_TENSOR_TENSOR_STORAGE_H

#include "memory/storage_budget.h"
#include "tensor/input_reader.h"
#include "tensor/tensor.h"

#include <cstddef>
#include <cstdint>

// How a load ended, from the dimensions to the last element.
enum LoadStatus {
    load_ok,
    load_no_memory,   // the storage, or an array of it, is beyond the memory to be had
    load_input_fault, // the file does not hold the tensor it declares (an InputFault tells why)
};

// The size of the input file, where the system tells it: a pipe or a FIFO,
// which this file calls a stream, has none.
struct InputSize {
    bool known;
    uint64_t bytes;
};

// The arrays of the storage that a load obtained: the middle arrays, each
// with its n rows but the last, which has last_rows of them.
struct StorageExtent {
    int32_t middles;
    int32_t last_rows;
};

// Returns what a run fills besides the tensor's storage from the first
// check of the memory to its end, where the buffer of the output's pipe
// takes output_pipe_bytes: the print buffer, that pipe's buffer, and what
// the system keeps for the run.  load_tensor takes it as its overhead.
MemoryFigures run_overhead(size_t output_pipe_bytes);

// Returns load_ok with *T the storage of m x n x o filled from reader, or
// load_no_memory or load_input_fault (*fault telling the fault) for the
// first of them met.  A file of known size too short for its elements, or
// whose storage is beyond the memory available, is answered before
// anything is allocated; a stream takes its storage as far as its elements
// go and the memory goes.  The arrays are allocated in the order T, T[0],
// T[0][0], ..., T[0][n-1], T[1], T[1][0], ..., the elements of each row
// read right after it.  While the storage grows it is checked again
// against what available says, with overhead, what the run takes besides
// it: a file whose rest no longer fits, or a stream whose next array does
// not, ends the load with load_no_memory.  In every case *T and *extent
// tell release_tensor what to give back.
LoadStatus load_tensor(InputReader* reader, int32_t m, int32_t n, int32_t o, InputSize size,
                       MemoryQuery available, MemoryFigures overhead, Tensor* T,
                       StorageExtent* extent, InputFault* fault);

// Gives back what load_tensor obtained: for each middle array in
// ascending order its rows in ascending order and then the array itself,
// and last the top array.
void release_tensor(Tensor T, int32_t n, StorageExtent extent);

#endif
