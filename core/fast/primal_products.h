// The trust region's products with the training rows, spread over a pool of
// threads with the bits of the plain loops of QUELB_fun.
//
// Products of rows with a vector (Xv, subXv) split the instances: each dot
// product is formed by one thread.  The transposed product (subXTv) splits
// the features into ranges instead, one task a range: the task takes the
// set's rows in their order and adds only the entries of its range, so
// every sum sees the same additions in the same order as in the plain loop.
//
// Where the caller allows it and the rows do (grouped_rows.h: end to end,
// indices never going down), they are regrouped in place for the whole
// run, so that a range's task streams through its own entries and a row
// product through its block's; they are put back when the object goes.
// Meanwhile the rows may be read only through this object.  Otherwise the
// rows stay as they are: a range's task finds a row's entries of its range
// from a table of split points made at the run's first transposed product,
// and scans a row whose indices do not ascend whole, entry by entry.
#ifndef QUELB_FAST_PRIMAL_PRODUCTS_H
#define QUELB_FAST_PRIMAL_PRODUCTS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "QUELB.h"
#include "fast/grouped_products.h"
#include "parallel_rows.h"

// One training run's threads and split points over prob's rows.
class primal_products
{
public:
	// workers: threads of the run, the calling one included (at least 1).
	// With regroup, rows that allow it are regrouped for the object's life.
	primal_products(const problem *prob, int workers, bool regroup);

	int workers() const { return pool.workers(); }

	// The run's threads, for the objective's own passes over the instances.
	parallel_rows &threads() { return pool; }

	// Whether the rows are regrouped for the run.
	bool grouped() const { return groups != nullptr; }

	// out[i] = x_i . v for i = 0 .. l-1.
	void Xv(const double *v, double *out);

	// QUELB_fun::fun at w, z filled alike: the margins and their squared
	// distances to the band on the threads, then the three sums in their
	// own orders, side by side in one pass.
	double fun(const double *w, double *z, double C1, double C2);

	// Sets of instances are given by their rows, ascending.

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

	// subXv of v over both sets, into a and b: one pass over the rows.
	void set_products(const sets &s, const double *v, double *a, double *b);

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
	// The products over the regrouped rows, when they are.
	std::unique_ptr<grouped_products> groups;

	void group_rows();
	std::vector<int> equal_cost_bounds(int parts) const;
	void prepare_ranges();
	void fill_split_points();
	// Range t's part of subXTv into out (its slice only).
	void range_subXTv(int t, const double *v, const int *index, int count, double *out) const;
};

#endif
