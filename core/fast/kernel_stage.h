// The fast rows of the kernel stage: blocks of scattered rows against every
// other row read once per block, spread over threads, with the bits of the
// plain pair-by-pair merge.
#ifndef QUELB_FAST_KERNEL_STAGE_H
#define QUELB_FAST_KERNEL_STAGE_H

#include <memory>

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

// Whole rows of Q as the dense matrix holds them, computed on their own:
// entry (i, j) is fill_upper_Q's (i, j) for j >= i and its (j, i) for
// j < i, operands in that order, so the bits are the dense matrix's.
class Q_rows
{
public:
	// Rows of a group, at most.
	static const int GROUP = 8;

	// Scratch for workers 0 .. workers-1; may throw std::bad_alloc.
	Q_rows(const problem *prob, const kernel_eval &K, int workers);
	~Q_rows();

	// Row rows[k] of Q into dest[k] (l doubles) for k < count <= GROUP, on
	// worker's scratch: the entries of the ncols columns cols (ascending),
	// or every entry when cols is null.  Bit k of the result is set when
	// the entries of row k written are finite.
	unsigned fill(int worker, const int *rows, int count, double *const *dest, const int *cols = nullptr,
	              int ncols = 0) const;

private:
	struct state;
	std::unique_ptr<state> s;
};

#endif
