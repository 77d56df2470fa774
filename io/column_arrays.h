// The arrays of a data set being read, with room to grow: a part of the
// text parses into one, and the parts are put together in another.  Room
// is added as the entries arrive, by half again of what is held (realloc,
// which on Linux moves large blocks without copying them), never from a
// guess of what is to come.
#ifndef QUELB_COLUMN_ARRAYS_H
#define QUELB_COLUMN_ARRAYS_H

#include <cstdint>
#include <cstdlib>

#include "sparse_text.h"

namespace quelb_io {

// Allocates count elements; null when the byte count does not fit a size_t.
template <class T>
T *allocate(int64_t count)
{
	if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T))
		return nullptr;
	return static_cast<T *>(malloc(size_t(count) * sizeof(T)));
}

template <class T>
bool reallocate(T **array, int64_t count)
{
	if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T))
		return false;
	void *p = realloc(*array, size_t(count) * sizeof(T));
	if (p == nullptr)
		return false;
	*array = static_cast<T *>(p);
	return true;
}

// data.m labels and data.m + 1 column starts, data.nnz rows and values, in
// blocks of room for capacity_m labels (capacity_m + 1 starts) and
// capacity_nnz entries.  Owns the blocks.
struct column_arrays
{
	sparse_text_data data;
	int64_t capacity_m = 0, capacity_nnz = 0;

	column_arrays() { init_sparse_text_data(&data); }
	~column_arrays() { free_sparse_text_data(&data); }
	column_arrays(const column_arrays &) = delete;
	column_arrays &operator=(const column_arrays &) = delete;

	// Room for at least m labels, and for nnz entries; false when out of
	// memory (what is held stays valid).
	bool reserve_instances(int64_t m)
	{
		return m <= capacity_m || grow_instances(m);
	}
	bool reserve_entries(int64_t nnz)
	{
		return nnz <= capacity_nnz || grow_entries(nnz);
	}

	// Empties the arrays but keeps their room.
	void clear()
	{
		data.m = data.d = data.nnz = 0;
	}

	// Takes over the blocks and room of `other`, which is left empty; the
	// blocks held are freed.
	void take(column_arrays *other);

	// Frees the blocks.
	void release();

	// Trims the blocks to their contents (at least one element each, so that
	// none is null) and hands them over; this record is left empty.
	// False when out of memory, with *out untouched.
	bool hand_over(sparse_text_data *out);

private:
	bool grow_instances(int64_t m);
	bool grow_entries(int64_t nnz);
};

}  // namespace quelb_io

#endif
