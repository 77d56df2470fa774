// Gradient sums over the rows of a kernel row store (row_gradient.h).
#include <cmath>
#include <cstdint>
#include <memory>

#include "fast/gradient_sums.h"
#include "fast/row_gradient.h"
#include "kernel_bound.h"
#include "kernel_rows.h"

namespace {

// Whether every entry of Q, y_i y_j K(x_i, x_j), is surely finite: the
// kernel values times a label (kernel_bound.h), times labels of at most 1
// in magnitude.
bool surely_finite(const problem *prob, const parameter *param)
{
	for (int i = 0; i < prob->l; i++)
		if (!(std::fabs(prob->y[i]) <= 1))
			return false;
	return kernel_values_surely_finite(param, prob->x, prob->x_norm, prob->y, prob->l, prob->x, prob->l);
}

class row_gradient : public dual_gradient
{
public:
	row_gradient(const problem *prob, const double *ab, const parameter *param, int cache, int threads)
		: l(prob->l), ab(ab), words((prob->l + 63) / 64), nonzero(new uint64_t[words + 1]()),
		  partial(surely_finite(prob, param)),
		  rows(prob, param, cache, threads, partial ? nonzero.get() : nullptr)
	{
	}

	void sweep(int) override { new_sweep = true; }

	void at(const int *order, int s, int active) override
	{
		if (new_sweep)
			rows.sweep(order, active);
		new_sweep = false;
		Qi = rows.row(order, s, active, &finite);
	}

	double diagonal(int i) const override { return rows.diagonal(i); }

	void changed(int i) override
	{
		const uint64_t bit = (uint64_t)1 << (i & 63);
		const bool was = (nonzero[i >> 6] & bit) != 0;
		const bool is = !(ab[i] - ab[l + i] == 0);
		if (was != is)
		{
			nonzero[i >> 6] ^= bit;
			count += is ? 1 : -1;
			rows.wanted_changed(count);
		}
	}

	// A finite row may leave out the terms 0 * Q[i*l + k]: each adds a
	// signed zero to a sum that started at +0.0.  Partial rows hold only
	// the entries of the other terms.
	double sum(int, bool is_alpha, int) override
	{
		if (partial || (finite && count <= l / 2))
			return is_alpha ? bitmap_sum<true>(Qi, ab, l, nonzero.get(), words)
			                : bitmap_sum<false>(Qi, ab, l, nonzero.get(), words);
		return is_alpha ? full_sum<true>(Qi, ab, l) : full_sum<false>(Qi, ab, l);
	}

private:
	const int l;
	const double *const ab;
	const int words;
	std::unique_ptr<uint64_t[]> nonzero;  // bit k: c_k is not exactly zero (NaN counts)
	int count = 0;
	const bool partial;  // rows of the non-zero columns alone
	kernel_rows rows;
	bool new_sweep = true;
	const double *Qi = nullptr;  // the row of the current visit
	bool finite = false;
};

} // namespace

std::unique_ptr<dual_gradient> row_store_gradient(const problem *prob, const double *alpha_beta,
                                                  const parameter *param, int cache_rows, int threads)
{
	return std::unique_ptr<dual_gradient>(new row_gradient(prob, alpha_beta, param, cache_rows, threads));
}
