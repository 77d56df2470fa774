// One owning set of sparse rows, the form every front end hands the core:
// the rows end to end in one block (`space`), each ended by an entry of
// index -1, and a pointer to each row's start (`x`).  Both arrays come
// from malloc, so a record that keeps them (a problem's x and entry store,
// a kept model's support) takes them over and releases them with free.
//
// Builders: compressed columns (a host's sparse matrix, one instance per
// column), a subset of other rows, and rows given entry by entry (the
// model file, compressed rows, the text reader) through start_row, add and
// end_row.
#ifndef QUELB_ROW_SET_H
#define QUELB_ROW_SET_H

#include <cstddef>
#include <cstdint>

#include "QUELB.h"

class row_set
{
public:
	int l = 0;                      // rows
	int n = 0;                      // features, as the builder knows them
	feature_node **x = nullptr;     // l row starts in space
	feature_node *space = nullptr;  // the rows end to end

	row_set() = default;
	~row_set() { release(); }
	row_set(const row_set &) = delete;
	row_set &operator=(const row_set &) = delete;

	// Room for l rows that hold `entries` stored entries in all (each row
	// adds its end).  False when memory ran out; then nothing is held.
	bool allocate(int64_t l, int64_t entries);

	// The rows in order: row i begins where the one before it ended.
	void start_row(int i) { x[i] = space + written_; }
	void add(int index, double value) { space[written_++] = feature_node{index, value}; }
	void end_row() { space[written_++] = feature_node{-1, 0.0}; }

	// Hands both arrays to a record that frees them, and forgets them.
	void hand_over(feature_node ***rows, feature_node **entries);

	// Frees both arrays.
	void release();

private:
	int64_t written_ = 0;
};

// cols columns of a compressed-column matrix as rows: column c's stored
// entries jc[c] .. jc[c+1]-1, in their order, with row index ir[k] as
// feature index ir[k] + 1.  capacity (at least jc[cols]) sizes the block,
// as the matrix's own capacity.  The structure must be sound.  False when
// memory ran out.
template <class Index>
bool rows_from_columns(const Index *jc, const Index *ir, const double *pr, int cols, int64_t capacity,
                       row_set *out)
{
	if (!out->allocate(cols, capacity))
		return false;
	// A cursor of its own, so that the stores of the entries leave it in a
	// register.
	feature_node *at = out->space;
	for (int c = 0; c < cols; c++)
	{
		out->x[c] = at;
		const int lo = (int)jc[c];
		const int hi = (int)jc[c + 1];
		for (int k = lo; k < hi; k++)
			*at++ = feature_node{(int)ir[k] + 1, pr[k]};
		*at++ = feature_node{-1, 0.0};
	}
	return true;
}

// Copies of the rows x[which[m]], m < count, in that order.  False when
// memory ran out.
bool rows_subset(const feature_node *const *x, const int *which, int count, row_set *out);

#endif
