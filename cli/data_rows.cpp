#include "data_rows.h"

#include <cstdlib>
#include <cstring>

#include "column_arrays.h"
#include "line_parse.h"

namespace {

using quelb_io::reallocate;

int64_t grown(int64_t capacity, int64_t needed)
{
	const int64_t c = capacity + capacity / 2;
	return c > needed ? c : needed;
}

}  // namespace

data_rows::~data_rows()
{
	free(y);
	free(x_norm);
	free(start_);
}

bool data_rows::compute_norms()
{
	free(x_norm);
	x_norm = quelb_io::allocate<double>(l > 0 ? l : 1);
	if (x_norm == nullptr)
		return false;
	for (int i = 0; i < l; i++)
		x_norm[i] = dot(x[i], x[i]);
	return true;
}

// Room is added as the parts arrive, by half again of what is held
// (realloc, which on Linux moves large blocks without copying them).
bool data_rows::reserve(int64_t m, int64_t entries) noexcept
{
	if (m > capacity_m_)
	{
		const int64_t c = grown(capacity_m_, m);
		if (!reallocate(&y, c) || !reallocate(&start_, c))
			return false;
		capacity_m_ = c;
	}
	if (entries + m > capacity_space_)
	{
		const int64_t c = grown(capacity_space_, entries + m);
		if (!reallocate(&space, c))
			return false;
		capacity_space_ = c;
	}
	return true;
}

bool data_rows::holds(int64_t m, int64_t entries) const noexcept
{
	return m <= capacity_m_ && entries + m <= capacity_space_;
}

// An entry e (counted over the whole file) of instance c lies at e + c in
// the rows: each instance before it adds its end.
void data_rows::copy(const quelb_io::text_part &part) noexcept
{
	const sparse_text_data &d = part.arrays.data;
	const int64_t c0 = part.first_column, e0 = part.first_entry;
	if (d.m > 0)
		memcpy(y + c0, d.labels, size_t(d.m) * sizeof(double));
	// The head (c = -1) continues instance c0 - 1; its entries come first.
	for (int64_t c = part.continues_line ? -1 : 0; c < d.m; c++)
	{
		const int64_t lo = c < 0 ? 0 : d.jc[c];
		const int64_t hi = d.jc[c + 1];
		const bool ends_here = c < 0 ? part.head_ended : (c + 1 < d.m || !part.line_continues);
		const int64_t at = e0 + lo + c0 + c;
		if (c >= 0)
			start_[c0 + c] = at;
		feature_node *row = space + at;
		for (int64_t k = lo; k < hi; k++)
			*row++ = feature_node{int(d.ir[k]) + 1, d.pr[k]};
		if (ends_here)
			*row = feature_node{-1, 0.0};
	}
}

bool data_rows::complete(int64_t m, int64_t entries, int64_t d) noexcept
{
	if (!reserve(m, entries))
		return false;
	// Shrinking in place cannot fail in practice; where it does, the larger
	// block stays valid.
	reallocate(&space, entries + m > 0 ? entries + m : 1);
	reallocate(&y, m > 0 ? m : 1);
	x = quelb_io::allocate<feature_node *>(m > 0 ? m : 1);
	if (x == nullptr)
		return false;
	for (int64_t c = 0; c < m; c++)
		x[c] = space + start_[c];
	free(start_);
	start_ = nullptr;
	// The reader keeps counts and indices within 2^31 - 1.
	l = int(m);
	n = int(d);
	nnz = entries;
	return true;
}

void set_training_set(problem *prob, const data_rows &rows, const double parameters[3])
{
	prob->l = rows.l;
	prob->n = rows.n;
	prob->lambda = parameters[0];
	prob->mu = parameters[1];
	prob->theta = parameters[2];
	prob->y = rows.y;
	prob->x = rows.x;
	prob->x_norm = rows.x_norm;
}

bool read_data_rows(const char *path, data_rows *rows, bool norms, std::FILE *err, unsigned threads)
{
	char message[sparse_text_message_size];
	if (read_sparse_text(path, rows, message, sizeof message, threads) != sparse_text_ok)
	{
		fprintf(err, "%s\n", message);
		return false;
	}
	if (norms && !rows->compute_norms())
	{
		fputs("Error: not enough memory to read the data\n", err);
		return false;
	}
	return true;
}
