// Pairs of rows in blocks: the left rows of a block are scattered once
// (scatter_block.h) and every right row is walked once against all of them.
// Shared by the kernel stage and the kernel prediction.
#ifndef QUELB_FAST_ROW_BLOCKS_H
#define QUELB_FAST_ROW_BLOCKS_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "fast/scatter_block.h"

// Left rows per block.  Each lane's sum waits on its own additions, so more
// lanes side by side keep more additions in flight.  Measured on the whole
// program, one CPU, RBF, 10,000 training instances of 100 features: 4 lanes
// 1.28x the time of 8, 16 no faster than 8 (and twice the scratch).
const int BLOCK_LANES = 8;

// Scatter arrays beyond this size (all workers together) are not worth
// their memory; workers beyond it merge their rows.
const uint64_t SCATTER_BUDGET = (uint64_t)32 << 20;

typedef scattered_block<BLOCK_LANES> row_block;

// One scatter array for each of the first workers that fit in
// SCATTER_BUDGET; the other workers (all of them, without the memory)
// merge every pair, with the same bits.
struct block_scratch
{
	std::unique_ptr<row_block[]> blocks;
	int count = 0;

	// Arrays for rows with indices up to max_index, for as many of workers
	// as fit; returns how many.
	int allocate(int workers, int max_index)
	{
		const uint64_t fit = SCATTER_BUDGET / row_block::bytes(max_index);
		const int wanted = (int)std::min<uint64_t>((uint64_t)workers, fit);
		if (wanted <= 0)
			return 0;
		blocks.reset(new (std::nothrow) row_block[wanted]);
		if (!blocks)
			return 0;
		for (count = 0; count < wanted; count++)
			if (!blocks[count].allocate(max_index))
				break;
		return count;
	}

	row_block *of(int worker) const { return worker < count ? &blocks[worker] : nullptr; }
};

// pair(i, j, d) with d = dot(left[i], right[j]) for every left row i in
// [i_begin, i_end) and every right row j in [from(i), j_end), in ascending j
// for each i, where from(i) does not decrease with i.  Left rows that fit
// (left_fits) go into the lanes of blk, and each right row that fits is then
// walked once for all of them; every other pair merges.  With a null blk
// every pair merges.
template <class From, class Pair>
void block_pairs(row_block *blk, const feature_node *const *left, const unsigned char *left_fits,
                 int i_begin, int i_end, const feature_node *const *right,
                 const unsigned char *right_fits, const From &from, int j_end, const Pair &pair)
{
	int lane_row[BLOCK_LANES];
	int lanes = 0;
	for (int i = i_begin; i < i_end; i++)
	{
		if (blk && left_fits[i] && lanes < BLOCK_LANES)
		{
			blk->load(lanes, left[i]);
			lane_row[lanes++] = i;
			continue;
		}
		for (int j = from(i); j < j_end; j++)
			pair(i, j, dot(left[i], right[j]));
	}
	if (lanes == 0)
		return;

	// Before the right rows that every lane needs, each lane alone.
	const int common = from(lane_row[lanes - 1]);
	for (int k = 0; k < lanes; k++)
	{
		const int i = lane_row[k];
		for (int j = from(i); j < common && j < j_end; j++)
			pair(i, j, right_fits[j] ? blk->dot(k, right[j]) : dot(left[i], right[j]));
	}
	double d[BLOCK_LANES];
	for (int j = common; j < j_end; j++)
	{
		if (right_fits[j])
		{
			blk->dots(right[j], d);
			for (int k = 0; k < lanes; k++)
				pair(lane_row[k], j, d[k]);
		}
		else
			for (int k = 0; k < lanes; k++)
				pair(lane_row[k], j, dot(left[lane_row[k]], right[j]));
	}
	for (int k = 0; k < lanes; k++)
		blk->unload(k, left[lane_row[k]]);
}

#endif
