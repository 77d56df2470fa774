// The kernel stage's other entries, beside build_kernel_matrices (QUELB.h).
#ifndef QUELB_KERNEL_MATRIX_H
#define QUELB_KERNEL_MATRIX_H

#include "QUELB.h"

// The whole of Q_test (and Q_test_finite) by the fast rows, replacing any
// Q_test in prob: for callers that want the matrix where
// build_kernel_matrices left it to the prediction (tests, the benchmark).
// nr_threads <= 0 means thread_count().  Returns KERNEL_OK,
// KERNEL_NO_MEMORY (prob unchanged) or KERNEL_BAD_TYPE.
int build_test_kernel_matrix(problem *prob, const parameter *param, int nr_threads = 0);

// The plain stage: every pair by the merge, in the order the values are
// defined, on the calling thread, both matrices complete.  The reference
// the fast stage is tested and timed against.  Results and failures as
// build_kernel_matrices.
int build_kernel_matrices_plain(problem *prob, const parameter *param);

#endif
