// The dual solver's kernel-mode gradient sums over the rows of a kernel
// row store (kernel_rows.h), for problems whose dense Q does not fit: the
// bits of the sums over the dense matrix.
#ifndef QUELB_FAST_ROW_GRADIENT_H
#define QUELB_FAST_ROW_GRADIENT_H

#include "dual_cd.h"

// Sums for prob (x, x_norm, y; Q is not read) over a store of cache_rows
// rows of param's kernel, filled on `threads` threads.  A row whose every
// entry is finite skips the terms whose coefficient is exactly zero.  May
// throw std::bad_alloc.
std::unique_ptr<dual_gradient> row_store_gradient(const problem *prob, const double *alpha_beta,
                                                  const parameter *param, int cache_rows, int threads);

#endif
