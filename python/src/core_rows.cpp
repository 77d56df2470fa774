#include "core_rows.h"

#include <stdexcept>

namespace {

const int64_t int_limit = 2147483647;  // counts and indices are 32-bit in the core

void check_shape(int64_t l, int64_t n)
{
	if (l < 0 || n < 0 || l >= int_limit || n >= int_limit)
		throw std::invalid_argument("QUELB takes fewer than 2^31 samples and features");
}

void allocate(core_rows *out, int64_t l, int64_t n, int64_t entries)
{
	out->l = (int)l;
	out->n = (int)n;
	out->space.reset(new feature_node[(size_t)(entries + l)]);
	out->x.reset(new feature_node *[(size_t)(l > 0 ? l : 1)]);
}

// Writes the entry that ends a row; returns where the next row starts.
feature_node *end_row(feature_node *node)
{
	node->index = -1;
	node->value = 0;
	return node + 1;
}

} // namespace

template <class Index>
void rows_from_csr(const Index *indptr, const Index *indices, const double *data, int64_t l,
                   int64_t n, core_rows *out)
{
	check_shape(l, n);
	if (indptr[0] != 0)
		throw std::invalid_argument("the sparse matrix's index pointer must start at 0");
	for (int64_t i = 0; i < l; i++)
		if (indptr[i + 1] < indptr[i])
			throw std::invalid_argument("the sparse matrix's index pointer must not decrease");
	const int64_t entries = (int64_t)indptr[l];
	allocate(out, l, n, entries);
	feature_node *node = out->space.get();
	for (int64_t i = 0; i < l; i++)
	{
		out->x[i] = node;
		int64_t last = -1;
		for (int64_t k = indptr[i]; k < indptr[i + 1]; k++)
		{
			const int64_t column = (int64_t)indices[k];
			if (column <= last || column >= n)
				throw std::invalid_argument(
					"the sparse matrix's column indices must ascend within each row and lie below its column count");
			last = column;
			node->index = (int)column + 1;
			node->value = data[k];
			++node;
		}
		node = end_row(node);
	}
}

template void rows_from_csr<int32_t>(const int32_t *, const int32_t *, const double *, int64_t,
                                     int64_t, core_rows *);
template void rows_from_csr<int64_t>(const int64_t *, const int64_t *, const double *, int64_t,
                                     int64_t, core_rows *);

void rows_from_dense(const double *a, int64_t l, int64_t n, core_rows *out)
{
	check_shape(l, n);
	int64_t entries = 0;
	const size_t size = (size_t)l * (size_t)n;
	for (size_t k = 0; k < size; k++)
		entries += a[k] != 0;
	allocate(out, l, n, entries);
	feature_node *node = out->space.get();
	for (int64_t i = 0; i < l; i++)
	{
		out->x[i] = node;
		const double *row = a + (size_t)i * (size_t)n;
		for (int64_t j = 0; j < n; j++)
			if (row[j] != 0)
			{
				node->index = (int)j + 1;
				node->value = row[j];
				++node;
			}
		node = end_row(node);
	}
}

std::unique_ptr<double[]> squared_norms(const core_rows &rows)
{
	std::unique_ptr<double[]> norm(new double[(size_t)(rows.l > 0 ? rows.l : 1)]);
	for (int i = 0; i < rows.l; i++)
		norm[i] = dot(rows.x[i], rows.x[i]);
	return norm;
}
