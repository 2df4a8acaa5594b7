// The load and the release of the tensor's storage: each array allocated
// just before it is needed, each row just before its elements are read,
// so that a file that ends early has taken no more than it filled.
#ifndef TENZOR_TENSOR_TENSOR_STORAGE_H
#define TENZOR_TENSOR_TENSOR_STORAGE_H

#include "tensor/input_reader.h"
#include "tensor/tensor.h"

#include <cstdint>

// How a load ended, from the dimensions to the last element.
enum LoadStatus {
    load_ok,
    load_no_memory,   // the storage, or an array of it, is beyond the memory to be had
    load_input_fault, // the file does not hold the tensor it declares (an InputFault tells why)
};

// Returns load_ok with *T the storage of m x n x o filled from reader, or
// load_no_memory or load_input_fault (*fault telling the fault) for the
// first of them met.  The arrays are allocated in the order T, T[0],
// T[0][0], ..., T[0][n-1], T[1], T[1][0], ..., the elements of each row
// read right after it; at most arrays_allowed of them are asked for.  In
// every case *T and *middles (the middle arrays obtained, each with its n
// rows or nulls) tell release_tensor what to give back.
LoadStatus load_tensor(InputReader* reader, int32_t m, int32_t n, int32_t o,
                       uint64_t arrays_allowed, Tensor* T, int32_t* middles, InputFault* fault);

// Gives back what load_tensor obtained: for each middle array in
// ascending order its rows in ascending order and then the array itself,
// and last the top array.
void release_tensor(Tensor T, int32_t n, int32_t middles);

#endif
