// The owning set of rows (row_set.h).
#include "row_set.h"

#include <cstdlib>

namespace {

template <class T>
T *allocate_array(int64_t count)
{
	if (count < 0 || (uint64_t)count > SIZE_MAX / sizeof(T))
		return nullptr;
	// malloc(0) may return null, which allocate would take for exhausted memory, so an empty array
	// still gets one element.
	return static_cast<T *>(malloc((count > 0 ? (size_t)count : 1) * sizeof(T)));
}

} // namespace

bool row_set::allocate(int64_t rows, int64_t entries)
{
	release();
	x = allocate_array<feature_node *>(rows);
	// One extra entry per row for its -1 end: 3 rows of 10 entries in all take 13.
	space = allocate_array<feature_node>(entries + rows);
	if (!x || !space)
	{
		release();
		return false;
	}
	l = (int)rows;
	return true;
}

void row_set::hand_over(feature_node ***rows, feature_node **entries)
{
	*rows = x;
	*entries = space;
	// Nulled so that the destructor's release does not free what the record now owns.
	x = nullptr;
	space = nullptr;
	written_ = 0;
}

void row_set::release()
{
	free(x);
	free(space);
	x = nullptr;
	space = nullptr;
	written_ = 0;
}

bool rows_subset(const feature_node *const *x, const int *which, int count, row_set *out)
{
	// Counted first, because add writes into the block without a bounds check.
	int64_t entries = 0;
	for (int m = 0; m < count; m++)
		for (const feature_node *p = x[which[m]]; p->index != -1; p++)
			entries++;
	if (!out->allocate(count, entries))
		return false;
	for (int m = 0; m < count; m++)
	{
		out->start_row(m);
		for (const feature_node *p = x[which[m]]; p->index != -1; p++)
			out->add(p->index, p->value);
		out->end_row();
	}
	return true;
}
