#include "core_rows.h"

#include <new>
#include <stdexcept>
#include <vector>

namespace {

const int64_t int_limit = 2147483647;  // counts and indices are 32-bit in the core

void check_shape(int64_t l, int64_t n)
{
	if (l < 0 || n < 0 || l >= int_limit || n >= int_limit)
		throw std::invalid_argument("QUELB takes fewer than 2^31 samples and features");
}

// One read of the caller's memory, which the caller's other threads may be
// writing meanwhile: the compiler may neither repeat nor split it, so a
// value that passed a check is the value used.
template <class T>
T read_once(const T *p)
{
	T value;
	__atomic_load(p, &value, __ATOMIC_RELAXED);
	return value;
}

void allocate(core_rows *out, int64_t l, int64_t n, int64_t entries)
{
	if (!out->allocate(l, entries))
		throw std::bad_alloc();
	out->n = (int)n;
}

// The index pointer, read once into memory of our own and checked there:
// every later bound comes from this copy.
template <class Index>
std::vector<int64_t> checked_indptr(const Index *indptr, int64_t l, int64_t stored)
{
	std::vector<int64_t> start((size_t)l + 1);
	for (int64_t i = 0; i <= l; i++)
		start[(size_t)i] = (int64_t)read_once(indptr + i);
	if (start[0] != 0)
		throw std::invalid_argument("the sparse matrix's index pointer must start at 0");
	for (int64_t i = 0; i < l; i++)
		if (start[(size_t)i + 1] < start[(size_t)i])
			throw std::invalid_argument("the sparse matrix's index pointer must not decrease");
	if (start[(size_t)l] > stored)
		throw std::invalid_argument("the sparse matrix's index pointer runs past its data");
	return start;
}

} // namespace

template <class Index>
void rows_from_csr(const Index *indptr, const Index *indices, const double *data, int64_t l,
                   int64_t n, int64_t stored, core_rows *out)
{
	check_shape(l, n);
	const std::vector<int64_t> start = checked_indptr(indptr, l, stored);
	allocate(out, l, n, start[(size_t)l]);
	for (int64_t i = 0; i < l; i++)
	{
		out->start_row((int)i);
		int64_t last = -1;
		for (int64_t k = start[(size_t)i]; k < start[(size_t)i + 1]; k++)
		{
			const int64_t column = (int64_t)read_once(indices + k);
			if (column <= last || column >= n)
				throw std::invalid_argument(
					"the sparse matrix's column indices must ascend within each row and lie below its column count");
			last = column;
			out->add((int)column + 1, read_once(data + k));
		}
		out->end_row();
	}
}

template void rows_from_csr<int32_t>(const int32_t *, const int32_t *, const double *, int64_t,
                                     int64_t, int64_t, core_rows *);
template void rows_from_csr<int64_t>(const int64_t *, const int64_t *, const double *, int64_t,
                                     int64_t, int64_t, core_rows *);

void rows_from_dense(const double *a, int64_t l, int64_t n, core_rows *out)
{
	check_shape(l, n);
	int64_t entries = 0;
	const size_t size = (size_t)l * (size_t)n;
	for (size_t k = 0; k < size; k++)
		entries += read_once(a + k) != 0;
	allocate(out, l, n, entries);
	// The second pass may meet more non-zeros than the first counted (a
	// caller's thread wrote the array in between): it keeps no more than
	// there is room for.
	int64_t room = entries;
	for (int64_t i = 0; i < l; i++)
	{
		out->start_row((int)i);
		const double *row = a + (size_t)i * (size_t)n;
		for (int64_t j = 0; j < n && room > 0; j++)
		{
			const double value = read_once(row + j);
			if (value != 0)
			{
				out->add((int)j + 1, value);
				--room;
			}
		}
		out->end_row();
	}
}

std::unique_ptr<double[]> squared_norms(const core_rows &rows)
{
	std::unique_ptr<double[]> norm(new double[(size_t)(rows.l > 0 ? rows.l : 1)]);
	for (int i = 0; i < rows.l; i++)
		norm[i] = dot(rows.x[i], rows.x[i]);
	return norm;
}
