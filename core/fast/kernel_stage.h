// The fast rows of the kernel stage: blocks of scattered rows against every
// other row read once per block, spread over threads, with the bits of the
// plain pair-by-pair merge.
#ifndef QUELB_FAST_KERNEL_STAGE_H
#define QUELB_FAST_KERNEL_STAGE_H

#include "QUELB.h"
#include "kernel_eval.h"

class parallel_rows;

// Q[i*l + j] = K(x_i, x_j) * (y_i * y_j) for j >= i (the upper triangle,
// diagonal included); returns whether every value written is finite.
bool fill_upper_Q(const problem *prob, const kernel_eval &K, double *Q, parallel_rows &pool);

// Q_test[i*l + j] = K(t_i, x_j) * y_j for every pair, with t_norm[i] =
// dot(t_i, t_i); returns whether every value is finite.
bool fill_Q_test(const problem *prob, const kernel_eval &K, const double *t_norm, double *Q_test,
                 parallel_rows &pool);

// The lower triangle of Q as a copy of the upper one, in tiles that keep
// the column reads in cache.
void mirror_Q(double *Q, int l, parallel_rows &pool);

#endif
