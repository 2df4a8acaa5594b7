// The tensor T: three levels of separately allocated arrays.  T[i] is the
// i-th middle array, T[i][j] the row of o doubles at (i, j).
#ifndef TENZOR_TENSOR_TENSOR_H
#define TENZOR_TENSOR_TENSOR_H

#include <cstdint>

typedef double*** Tensor;

// Writes the blocks of T to standard output, one per first index, each
// value in the "%12.6f" layout and each line ending as the platform's text
// ends it.  Stops writing when standard output fails; the caller learns of
// that from ferror(stdout).
void print_tensor(uint32_t m, uint32_t n, uint32_t o, Tensor T);

#endif
