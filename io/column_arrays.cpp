/*
 * Grows, moves and frees the malloc blocks behind a data set. A capacity is raised only once both
 * of its blocks have grown, so a failed growth leaves the record usable at its old size. Ownership
 * moves by copying the pointers and then resetting the source, which keeps each block with a
 * single owner.
 */
#include "column_arrays.h"

namespace quelb_io {

namespace {

// From capacity 16, a need of 17 gives 24 and a need of 40 gives 40.
int64_t grown(int64_t capacity, int64_t needed)
{
	int64_t c = capacity + capacity / 2;
	return c > needed ? c : needed;
}

}  // namespace

bool column_arrays::grow_instances(int64_t m)
{
	const int64_t c = grown(capacity_m, m);
	const bool first = data.jc == nullptr;
	if (!reallocate(&data.labels, c) || !reallocate(&data.jc, c + 1))
		return false;
	// realloc leaves new memory unset, and the first column starts at entry 0.
	if (first)
		data.jc[0] = 0;
	capacity_m = c;
	return true;
}

bool column_arrays::grow_entries(int64_t nnz)
{
	const int64_t c = grown(capacity_nnz, nnz);
	if (!reallocate(&data.ir, c) || !reallocate(&data.pr, c))
		return false;
	capacity_nnz = c;
	return true;
}

void column_arrays::release()
{
	free_sparse_text_data(&data);
	capacity_m = capacity_nnz = 0;
}

void column_arrays::take(column_arrays *other)
{
	free_sparse_text_data(&data);
	data = other->data;
	capacity_m = other->capacity_m;
	capacity_nnz = other->capacity_nnz;
	init_sparse_text_data(&other->data);
	other->capacity_m = other->capacity_nnz = 0;
}

bool column_arrays::hand_over(sparse_text_data *out)
{
	// An empty record still gets a block per array.
	if (!reserve_instances(1) || !reserve_entries(1))
		return false;
	// Shrinking in place cannot fail in practice; where it does, the larger
	// block stays valid.
	reallocate(&data.labels, data.m > 0 ? data.m : 1);
	// One more start than labels, so 0 instances still keep jc[0].
	reallocate(&data.jc, data.m + 1);
	reallocate(&data.ir, data.nnz > 0 ? data.nnz : 1);
	reallocate(&data.pr, data.nnz > 0 ? data.nnz : 1);
	*out = data;
	init_sparse_text_data(&data);
	capacity_m = capacity_nnz = 0;
	return true;
}

}  // namespace quelb_io

void init_sparse_text_data(sparse_text_data *data) noexcept
{
	data->m = 0;
	data->d = 0;
	data->nnz = 0;
	data->labels = nullptr;
	data->jc = nullptr;
	data->ir = nullptr;
	data->pr = nullptr;
}

void free_sparse_text_data(sparse_text_data *data) noexcept
{
	if (data == nullptr)
		return;
	free(data->labels);
	free(data->jc);
	free(data->ir);
	free(data->pr);
	// The null pointers make a second call harmless, since free ignores null.
	init_sparse_text_data(data);
}
