// Sparse dot product and the kernel stage: the dense matrices Q and Q_test
// that the dual solver and the kernel prediction read instead of evaluating
// kernels.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "QUELB.h"
#include "alloc.h"
#include "fast/kernel_stage.h"
#include "kernel_bound.h"
#include "kernel_eval.h"
#include "kernel_matrix.h"
#include "kernel_memory.h"
#include "kernel_rows.h"
#include "parallel_rows.h"
#include "thread_count.h"

// Merges sparse rows into dot products and turns them into dense signed kernel matrices stored row
// by row. build_kernel_matrices clears the results, compares the matrix sizes with the memory
// budget and fills what fits; a null Q or Q_test after KERNEL_OK means its values are left for
// later. build_kernel_matrices_plain fills both in simple loops without a budget check, and
// build_test_kernel_matrix makes only Q_test. The merge relies on ascending indices ended by -1:
// for {1:2, 3:4} and {3:5} it skips index 1 and returns 20.
double dot(const feature_node *px, const feature_node *py)
{
	double sum = 0;
	while (px->index != -1 && py->index != -1)
	{
		if (px->index == py->index)
		{
			sum += px->value * py->value;
			++px;
			++py;
		}
		else if (px->index < py->index)
			++px;
		else
			++py;
	}
	return sum;
}

// A gamma of exactly 0 counts as unset: with n = 4 it becomes 0.25. Kernel type 0 and an n of 0 or
// less leave it alone, which also avoids a division by zero.
void apply_gamma_default(parameter *param, int n)
{
	if (param->kernel_type != 0 && param->gamma == 0.0 && n > 0)
		param->gamma = 1.0 / n;
}

namespace {

bool all_finite(const double *a, size_t count)
{
	for (size_t k = 0; k < count; k++)
		if (!std::isfinite(a[k]))
			return false;
	return true;
}

// The squared norms of the test rows, or null without the memory.
double *test_norms(const problem *prob)
{
	double *t_norm = alloc_doubles((size_t)std::max(prob->l_test, 0));
	if (t_norm)
		for (int i = 0; i < prob->l_test; i++)
			t_norm[i] = dot(prob->x_test[i], prob->x_test[i]);
	return t_norm;
}

// The pointers are overwritten, not freed, and cleared even for a refused type, so the callers'
// failure returns leave both null.
int start_stage(problem *prob, const parameter *param)
{
	prob->Q = nullptr;
	prob->Q_test = nullptr;
	prob->Q_finite = 0;
	prob->Q_test_finite = 0;
	return param->kernel_type < 1 || param->kernel_type > 3 ? KERNEL_BAD_TYPE : KERNEL_OK;
}

} // namespace

int build_kernel_matrices(problem *prob, const parameter *param, int nr_threads)
{
	const int status = start_stage(prob, param);
	if (status != KERNEL_OK)
		return status;
	const int l = prob->l;
	// Q_test is left to the prediction where its values are surely finite:
	// the prediction then needs them only for the instances whose
	// coefficient is not zero.  Beyond the memory budget Q is left to the
	// dual solver's row store, and Q_test to the prediction either way.
	const bool defer_test = kernel_values_surely_finite(param, prob->x, prob->x_norm, prob->y, l,
	                                                    prob->x_test, prob->l_test);
	const double budget = kernel_memory_budget();
	// Computed in double because l * l overflows a 32-bit int from l = 46341 on; l = 50000 gives
	// 2e10 bytes.
	const double q_bytes = (double)l * l * sizeof(double);
	const double test_bytes = (double)prob->l_test * l * sizeof(double);
	if (q_bytes > budget)
	{
		if (kernel_rows::cache_rows(budget, l) < 1)
			return KERNEL_OVER_BUDGET;
		prob->Q_test_finite = defer_test;
		return KERNEL_OK;
	}
	// Q has first claim on the budget: with l = 1000 and l_test = 500 it needs 8 MB and Q_test 4
	// MB, so 10 MB builds Q alone.
	const bool build_test = !defer_test && q_bytes + test_bytes <= budget;
	doubles_ptr Q(alloc_matrix(l, l));
	doubles_ptr Q_test(build_test ? alloc_matrix(prob->l_test, l) : nullptr);
	doubles_ptr t_norm(build_test ? test_norms(prob) : nullptr);
	if (!Q || (build_test && (!Q_test || !t_norm)))
		return KERNEL_NO_MEMORY;

	const kernel_eval K = {param->kernel_type, param->degree, param->gamma, param->coef0};
	const int units = std::max(l, prob->l_test);
	parallel_rows pool(std::max(1, std::min(thread_count(nr_threads), units)));
	prob->Q_finite = fill_upper_Q(prob, K, Q.get(), pool);
	// For a matrix not built, the flag still tells whether its values are surely finite.
	prob->Q_test_finite = build_test ? fill_Q_test(prob, K, t_norm.get(), Q_test.get(), pool) : defer_test;
	mirror_Q(Q.get(), l, pool);
	prob->Q = Q.release();
	prob->Q_test = Q_test.release();
	return KERNEL_OK;
}

int build_test_kernel_matrix(problem *prob, const parameter *param, int nr_threads)
{
	if (param->kernel_type < 1 || param->kernel_type > 3)
		return KERNEL_BAD_TYPE;
	doubles_ptr Q_test(alloc_matrix(prob->l_test, prob->l));
	doubles_ptr t_norm(test_norms(prob));
	if (!Q_test || !t_norm)
		return KERNEL_NO_MEMORY;
	const kernel_eval K = {param->kernel_type, param->degree, param->gamma, param->coef0};
	parallel_rows pool(std::max(1, std::min(thread_count(nr_threads), prob->l_test)));
	prob->Q_test_finite = fill_Q_test(prob, K, t_norm.get(), Q_test.get(), pool);
	// The old matrix goes only after the last failure return and once the new one is filled. It
	// may be null, which free accepts.
	free(prob->Q_test);
	prob->Q_test = Q_test.release();
	return KERNEL_OK;
}

int build_kernel_matrices_plain(problem *prob, const parameter *param)
{
	const int status = start_stage(prob, param);
	if (status != KERNEL_OK)
		return status;
	const int l = prob->l;
	const int l_test = prob->l_test;
	doubles_ptr Q(alloc_matrix(l, l));
	doubles_ptr Q_test(alloc_matrix(l_test, l));
	doubles_ptr t_norm(alloc_doubles((size_t)std::max(l_test, 0)));
	if (!Q || !Q_test || !t_norm)
		return KERNEL_NO_MEMORY;

	const kernel_eval K = {param->kernel_type, param->degree, param->gamma, param->coef0};
	feature_node *const *x = prob->x;
	feature_node *const *t = prob->x_test;
	const double *y = prob->y;
	const double *x_norm = prob->x_norm;
	double *q = Q.get();
	double *qt = Q_test.get();
	for (int i = 0; i < l_test; i++)
		t_norm[i] = dot(t[i], t[i]);
	for (int i = 0; i < l; i++)
		for (int j = i; j < l; j++)
		{
			const double p = y[i] * y[j];
			q[(size_t)i * l + j] = K(dot(x[i], x[j]), x_norm[i], x_norm[j]) * p;
		}
	// A test entry carries only the training instance's sign y[j]; the test row contributes none.
	for (int i = 0; i < l_test; i++)
		for (int j = 0; j < l; j++)
			qt[(size_t)i * l + j] = K(dot(t[i], x[j]), t_norm[i], x_norm[j]) * y[j];
	// The kernel is symmetric, so the lower half is copied from the upper: with l = 3, entry (2,0)
	// at offset 6 takes (0,2) at offset 2.
	for (int i = 1; i < l; i++)
		for (int j = 0; j < i; j++)
			q[(size_t)i * l + j] = q[(size_t)j * l + i];

	// The check reads all l * l entries, so it has to follow the mirroring.
	prob->Q_finite = all_finite(q, (size_t)l * l);
	prob->Q_test_finite = all_finite(qt, (size_t)l_test * l);
	prob->Q = Q.release();
	prob->Q_test = Q_test.release();
	return KERNEL_OK;
}
