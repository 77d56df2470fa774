// The trust region's products with the training rows, spread over a pool of
// threads with the bits of the plain loops of QUELB_fun.
//
// Products of rows with a vector (Xv, subXv) split the instances: each dot
// product is formed whole by one thread.  The transposed product (subXTv)
// splits the features into ranges instead, one task a range: the task walks
// the set's rows in their order and adds only the entries of its range, so
// every sum sees the same additions in the same order as in the plain loop.
// Where a row's indices ascend, its entries of one range are one run, found
// from a table of split points made at the run's first transposed product;
// other rows are scanned whole, entry by entry, each entry added by the
// task of its range.
#ifndef QUELB_FAST_PRIMAL_PRODUCTS_H
#define QUELB_FAST_PRIMAL_PRODUCTS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "QUELB.h"
#include "parallel_rows.h"

// One training run's threads and split points over prob's rows.
class primal_products
{
public:
	// workers: threads of the run, the calling one included (at least 1).
	primal_products(const problem *prob, int workers);

	int workers() const { return pool.workers(); }

	// out[i] = x_i . v for i = 0 .. l-1.
	void Xv(const double *v, double *out);

	// QUELB_fun::fun at w, z filled alike: the margins and their squared
	// distances to the band on the threads, then the three sums in their
	// own orders, side by side in one pass.
	double fun(const double *w, double *z, double C1, double C2);

	// out[k] = x_{index[k]} . v for k = 0 .. count-1.
	void subXv(const double *v, const int *index, int count, double *out);

	// out[j] = sum of v[k] * value over the entries (j+1, value) of rows
	// x_{index[k]}, k = 0 .. count-1 in order, from 0.
	void subXTv(const double *v, const int *index, int count, double *out);

	// The gradient's and the Hessian product's last step in one pass over
	// the features: with c = subXTv(a, lower set) and d = subXTv(b, upper
	// set), out[j] = 2 * (C1 * c[j] + C2 * d[j]) + base[j].
	struct sets
	{
		const int *lower_index, *upper_index;
		int lower_count, upper_count;
		double C1, C2;
	};
	void combined_subXTv(const sets &s, const double *a, const double *b, const double *base, double *out);

private:
	const problem *prob;
	parallel_rows pool;
	int ranges;
	std::vector<int> range_start;  // ranges + 1 feature positions, ascending
	// Row i's entries of range t end at split[i*ranges + t] (and begin
	// where range t-1's end); UNORDERED in every slot of a row whose
	// indices do not ascend.
	std::unique_ptr<uint32_t[]> split;
	std::unique_ptr<double[]> c, d;
	std::unique_ptr<double[]> below, above;  // per instance: the terms of fun's two sums

	void prepare_ranges();
	void choose_ranges();
	void fill_split_points();
	// Range t's part of subXTv into out (its slice only).
	void range_subXTv(int t, const double *v, const int *index, int count, double *out) const;
};

#endif
