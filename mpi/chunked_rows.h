// A rank's rows rearranged for sums over features that go from rank to
// rank in chunks: the features are cut into chunks of `width`, the rows
// into blocks, and the entries of each block are grouped by chunk, each
// group in row order.  A pass over chunk c then streams through its
// groups block by block, without visiting the rows again for every chunk,
// and still meets every row's entries in row order and the rows in
// instance order.  The rearrangement is made in place in the rows' own
// memory, one block at a time (a block's worth of scratch).
#ifndef QUELB_CHUNKED_ROWS_H
#define QUELB_CHUNKED_ROWS_H

#include <cstdint>
#include <vector>

#include "data_rows.h"

struct chunk_entry
{
	int32_t index;  // 1-based feature
	int32_t row;    // the instance, 0-based within the share
	double value;
};

class chunked_rows
{
public:
	// Takes over the memory of rows (their x may not be used any more).
	// n: the features of the whole set; width: features per chunk; a block
	// holds rows of at least block_nodes nodes (entries and ends) in all,
	// the size of the scratch.
	chunked_rows(data_rows *rows, int n, int width, int64_t block_nodes = int64_t(1) << 20);

	int chunks() const { return chunks_; }
	int blocks() const { return (int)block_first_row_.size() - 1; }
	int width() const { return width_; }

	// The entries of block b in chunk c, in row order.
	const chunk_entry *begin(int b, int c) const { return entries_ + start_[(size_t)b * (chunks_ + 1) + c]; }
	const chunk_entry *end(int b, int c) const { return entries_ + start_[(size_t)b * (chunks_ + 1) + c + 1]; }

	// The rows of block b: [first_row(b), first_row(b + 1)).
	int first_row(int b) const { return block_first_row_[(size_t)b]; }

private:
	int width_, chunks_;
	chunk_entry *entries_ = nullptr;
	std::vector<int64_t> start_;  // per block, chunks + 1 offsets into entries_
	std::vector<int> block_first_row_;
};

#endif
