// Dot products of a block of rows with many other rows, each other row read
// once for the whole block: the rows of the block are scattered into one
// dense array, lane by lane, and every entry of the walked row adds its
// product to each lane's own sum.
//
// Each lane's sum visits the walked row's entries in ascending order, as
// the merge (dot) visits the common ones; where the scattered row has no
// entry the product is a signed zero (the walked row's values being
// finite), which leaves a sum that started at +0.0 unchanged -- such a sum
// is never -0.0.  So every lane has the merge's bits.  The lanes are
// separate sums side by side, never one sum split up.
#ifndef QUELB_FAST_SCATTER_BLOCK_H
#define QUELB_FAST_SCATTER_BLOCK_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QUELB.h"

// A row may be scattered or walked when its indices ascend strictly from 1
// and its values are finite; any other row goes through the merge.  Also
// raises *max_index to the row's largest index.
inline bool scatter_fits(const feature_node *r, int *max_index)
{
	int last = 0;
	for (; r->index != -1; r++)
	{
		if (r->index <= last || !std::isfinite(r->value))
			return false;
		last = r->index;
	}
	if (last > *max_index)
		*max_index = last;
	return true;
}

#if defined(__GNUC__) && !defined(__clang__)
#define UNROLL_LANES _Pragma("GCC unroll 16")
#elif defined(__clang__)
#define UNROLL_LANES _Pragma("unroll")
#else
#define UNROLL_LANES
#endif

// Up to LANES rows scattered into dense[index * LANES + lane], +0.0 where a
// row has no entry (and in unused lanes).
template <int LANES>
class scattered_block
{
public:
	scattered_block() = default;
	scattered_block(const scattered_block &) = delete;
	scattered_block &operator=(const scattered_block &) = delete;
	~scattered_block() { free(dense); }

	// Room for rows with indices up to max_index; false when memory ran out.
	bool allocate(int max_index)
	{
		// calloc's all-zero bits are +0.0.
		dense = (double *)calloc(((size_t)max_index + 1) * LANES, sizeof(double));
		return dense != nullptr;
	}

	// Bytes allocate() asks for.
	static uint64_t bytes(int max_index) { return ((uint64_t)max_index + 1) * LANES * sizeof(double); }

	// Row r into lane `lane` (the lane must be empty).
	void load(int lane, const feature_node *r)
	{
		for (; r->index != -1; r++)
			dense[(size_t)r->index * LANES + lane] = r->value;
	}

	// Empties lane `lane`, which holds row r.
	void unload(int lane, const feature_node *r)
	{
		for (; r->index != -1; r++)
			dense[(size_t)r->index * LANES + lane] = 0.0;
	}

	// d[lane] = dot(row of lane, b) for every lane, b walked once.
	// The lane loops are unrolled whole so that the sums stay in registers:
	// a loop over an array of sums keeps them in memory, and every entry then
	// waits on a store and a load.
	void dots(const feature_node *b, double *d) const
	{
		double sum[LANES];
		UNROLL_LANES
		for (int k = 0; k < LANES; k++)
			sum[k] = 0;
		for (; b->index != -1; b++)
		{
			const double *a = dense + (size_t)b->index * LANES;
			const double v = b->value;
			UNROLL_LANES
			for (int k = 0; k < LANES; k++)
				sum[k] += a[k] * v;
		}
		UNROLL_LANES
		for (int k = 0; k < LANES; k++)
			d[k] = sum[k];
	}

	// dot(row of lane, b) for one lane.
	double dot(int lane, const feature_node *b) const
	{
		double sum = 0;
		for (; b->index != -1; b++)
			sum += dense[(size_t)b->index * LANES + lane] * b->value;
		return sum;
	}

private:
	double *dense = nullptr;
};

#endif
