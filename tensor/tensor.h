// The tensor T: three levels of separately allocated arrays.  T[i] is the
// i-th middle array, T[i][j] the row of o doubles at (i, j).
#ifndef TENZOR_TENSOR_TENSOR_H
#define TENZOR_TENSOR_TENSOR_H

typedef double*** Tensor;

#endif
