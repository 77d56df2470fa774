// Kernel decision values from the rows, in blocks of test rows that read
// each instance once per block (fast/row_blocks.h).
#include <algorithm>
#include <memory>
#include <new>

#include "fast/row_blocks.h"
#include "kernel_eval.h"
#include "kernel_predict.h"
#include "parallel_rows.h"
#include "thread_count.h"

void kernel_decision_values(const parameter *param, const feature_node *const *sv,
                            const double *sv_norm, const double *sv_y, const double *coef,
                            int count, const feature_node *const *t, const double *t_norm,
                            int l_test, double *value)
{
	kernel_decision_values(param, sv, sv_norm, count, 1, sv_y, coef, t, t_norm, l_test, value);
}

void kernel_decision_values(const parameter *param, const feature_node *const *sv,
                            const double *sv_norm, int count, int nr_problem, const double *sv_y,
                            const double *coef, const feature_node *const *t, const double *t_norm,
                            int l_test, double *value)
{
	const kernel_eval K = {param->kernel_type, param->degree, param->gamma, param->coef0};
	const int P = nr_problem;
	for (size_t i = 0; i < (size_t)l_test * P; i++)
		value[i] = 0;
	if (l_test <= 0 || count <= 0)
		return;

	// Which rows fit the scatter; without the memory every pair merges.
	std::unique_ptr<unsigned char[]> sv_fits(new (std::nothrow) unsigned char[count]);
	std::unique_ptr<unsigned char[]> t_fits(new (std::nothrow) unsigned char[l_test]);
	const int blocks = (l_test + BLOCK_LANES - 1) / BLOCK_LANES;
	parallel_rows pool(std::min(blocks, thread_count()));
	block_scratch scratch;
	if (sv_fits && t_fits)
	{
		int max_index = 0;
		for (int m = 0; m < count; m++)
			sv_fits[m] = scatter_fits(sv[m], &max_index);
		for (int i = 0; i < l_test; i++)
			t_fits[i] = scatter_fits(t[i], &max_index);
		scratch.allocate(pool.workers(), max_index);
	}

	// Each worker sums a block in scratch of its own, a cache line apart from
	// the next worker's, and stores the sums once: the blocks of two workers
	// never write one line of value at the same time.  Without the scratch
	// the sums go straight into value.
	const size_t line = 64 / sizeof(double);
	const size_t stride = ((size_t)P * BLOCK_LANES + line - 1) / line * line + line;
	std::unique_ptr<double[]> sums(new (std::nothrow) double[stride * (size_t)pool.workers()]);
	pool.run(blocks, [&](int b, int worker) {
		const int i_begin = b * BLOCK_LANES;
		const int i_end = std::min(l_test, i_begin + BLOCK_LANES);
		double *base = sums ? sums.get() + stride * (size_t)worker : value + i_begin;
		const size_t lane_step = sums ? (size_t)P : 1, problem_step = sums ? 1 : (size_t)l_test;
		if (sums)
			std::fill(base, base + (size_t)P * BLOCK_LANES, 0.0);
		block_pairs(scratch.of(worker), t, t_fits.get(), i_begin, i_end, sv, sv_fits.get(),
		            [](int) { return 0; }, count, [&](int i, int m, double d) {
			            const double kv = K(d, t_norm[i], sv_norm[m]);
			            double *sum = base + (size_t)(i - i_begin) * lane_step;
			            for (int k = 0; k < P; k++)
			            {
				            const size_t at = (size_t)k * count + m;
				            sum[k * problem_step] = coef[at] * (kv * sv_y[at]) + sum[k * problem_step];
			            }
		            });
		if (sums)
			for (int i = i_begin; i < i_end; i++)
				for (int k = 0; k < P; k++)
					value[(size_t)k * l_test + i] = base[(size_t)(i - i_begin) * P + k];
	});
}
