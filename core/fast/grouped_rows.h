// Training rows regrouped in place for products on threads: the features
// are cut into chunks, the rows into blocks of consecutive rows, and the
// entries of each block are grouped by chunk, each group in row order,
// with the rows' ends last.  A task over one chunk then streams through
// its groups block by block and meets every feature's entries in row
// order; a task over one block meets each row's entries chunk after chunk,
// which is row order where a row's indices never go down.
//
// An entry keeps its row in the padding of the node whose place it takes,
// so the regrouping needs no memory beyond a block's worth per thread.  The
// rows are put back as they were, nodes and ends, when the object goes.
#ifndef QUELB_FAST_GROUPED_ROWS_H
#define QUELB_FAST_GROUPED_ROWS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "QUELB.h"
#include "parallel_rows.h"

struct grouped_entry
{
	int32_t index;  // 1-based feature; -1 in the group of ends
	int32_t row;    // the instance, 0-based
	double value;
};

class grouped_rows
{
public:
	// Regroups the l rows x[0..l-1] with the chunks [bounds[c], bounds[c+1])
	// of the 0-based features (bounds ascending from 0 to n), on pool's
	// threads, when the rows allow it: they lie end to end from x[0] in
	// order, and every row's indices are within 1..n and never go down.
	// Otherwise nothing is regrouped and grouped() is false.  Its memory
	// comes from operator new: an exhausted heap surfaces as std::bad_alloc,
	// before any row is touched.  The rows must stay put while the object lives,
	// and no one else may read them as rows meanwhile.
	grouped_rows(feature_node *const *x, int l, int n, const std::vector<int> &bounds, parallel_rows &pool);
	~grouped_rows();  // puts the rows back
	grouped_rows(const grouped_rows &) = delete;
	grouped_rows &operator=(const grouped_rows &) = delete;

	bool grouped() const { return grouped_; }
	int chunks() const { return chunks_; }
	int blocks() const { return (int)first_row_.size() - 1; }

	// The entries of block b in chunk c, in row order.
	const grouped_entry *begin(int b, int c) const { return entries_ + start_[(size_t)b * (chunks_ + 2) + c]; }
	const grouped_entry *end(int b, int c) const { return entries_ + start_[(size_t)b * (chunks_ + 2) + c + 1]; }

	// The rows of block b: [first_row(b), first_row(b + 1)).
	int first_row(int b) const { return first_row_[(size_t)b]; }

private:
	feature_node *const *x_;
	parallel_rows &pool_;
	int l_, chunks_;
	bool grouped_ = false;
	grouped_entry *entries_ = nullptr;
	std::vector<int64_t> start_;  // per block: chunks + 2 offsets (the ends' group last)
	std::vector<int> first_row_;
	std::vector<int64_t> block_node_;  // per block and one more: its first node, from x[0]
	std::unique_ptr<uint16_t[]> chunk_of_;  // the chunk of each 0-based feature
	// A block's nodes and a cursor per row of it, one of each per worker.
	std::unique_ptr<feature_node[]> scratch_;
	std::unique_ptr<feature_node *[]> cursor_;
	std::unique_ptr<int64_t[]> at_;  // a block's groups' fill positions
	int64_t block_room_ = 0;

	bool count_block(int b, int n);
	void cut_blocks(int64_t total_nodes);
	void group_block(int b, int worker);
	void restore_block(int b, int worker);
};

#endif
