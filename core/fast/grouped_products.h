// The trust region's products over rows regrouped in place (grouped_rows.h),
// with the bits of the plain loops of QUELB_fun.
//
// A row product is formed block by block: a block's rows take their
// entries chunk after chunk, which is row order.  A transposed product is
// formed chunk by chunk: a chunk's task streams its groups block after
// block, so each sum takes its rows in order.  The task does not test
// whether a row is in the set: a row outside adds +0.0, which leaves every
// sum as it is, since a sum that starts at +0.0 is never -0.0.
#ifndef QUELB_FAST_GROUPED_PRODUCTS_H
#define QUELB_FAST_GROUPED_PRODUCTS_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "QUELB.h"
#include "fast/grouped_rows.h"
#include "parallel_rows.h"

// Two sets of instances, each by its rows in ascending order, and a value
// for each member.
struct set_pair
{
	const int *index[2];
	int count[2];
	const double *value[2];
};

class grouped_products
{
public:
	// Regroups prob's rows with the chunks of bounds on pool's threads where
	// they allow it (grouped_rows.h).
	grouped_products(const problem *prob, const std::vector<int> &bounds, parallel_rows &pool);

	bool grouped() const { return rows.grouped(); }
	int blocks() const { return rows.blocks(); }
	int first_row(int b) const { return rows.first_row(b); }

	// out[i] = x_i . v for the rows of block b.
	void block_products(int b, const double *v, double *out) const;

	// out[i] = x_i . v for every row.
	void Xv(const double *v, double *out);

	// out[t][k] = x_{index[t][k]} . v (the sets' values unused).
	void set_products(const set_pair &s, const double *v, double *const out[2]);

	// sum[j], t = 0, 1: value[t][k] * x over the entries (j+1, x) of the
	// rows index[t][k], k in order; then finish(j0, j1, sums) for each
	// chunk [j0, j1) of features, on the thread that summed it, with
	// sums[2(j - j0) + t] the two sums of feature j.
	template <class Finish>
	void transposed(const set_pair &s, const Finish &finish);

private:
	parallel_rows &pool;
	std::vector<int> bounds;
	grouped_rows rows;
	// Per instance: the set it is in (-1 none) and its value there.
	std::unique_ptr<int8_t[]> set_of;
	std::unique_ptr<double[]> value_of;
	// The two sums of each feature side by side, each chunk's from a line
	// of its own: the chunks of the most frequent features hold a feature
	// or two each, and threads adding into one line would take it from one
	// another at every entry.
	std::unique_ptr<double[]> sum_store;
	double *sums = nullptr;
	std::vector<size_t> sum_start;  // per chunk: its sums' offset, a whole line
	std::unique_ptr<double[]> row_sums;   // l: the row products of set_products

	// Marks set t's members with t and their values; false if one of them
	// was in the other set already (it keeps that mark).
	bool mark(const set_pair &s, int t);
	void unmark(const set_pair &s, int t);
	template <class Body>
	void for_members(const set_pair &s, int t, const Body &body);
	void place_sums();
	void chunk_sums(int ch) const;
};

template <class Finish>
void grouped_products::transposed(const set_pair &s, const Finish &finish)
{
	// Both sets in one pass where no row is in both; else a pass a set.
	const bool both = mark(s, 0) && mark(s, 1);
	if (!both)
	{
		unmark(s, 0);
		unmark(s, 1);
		mark(s, 0);
	}
	pool.run(rows.chunks(), [&](int ch, int) {
		std::fill(sums + sum_start[ch], sums + sum_start[ch] + 2 * (size_t)(bounds[ch + 1] - bounds[ch]), 0.0);
		chunk_sums(ch);
		if (both)
			finish(bounds[ch], bounds[ch + 1], sums + sum_start[ch]);
	});
	unmark(s, 0);
	if (both)
	{
		unmark(s, 1);
		return;
	}
	mark(s, 1);
	pool.run(rows.chunks(), [&](int ch, int) {
		chunk_sums(ch);
		finish(bounds[ch], bounds[ch + 1], sums + sum_start[ch]);
	});
	unmark(s, 1);
}

#endif
