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
	const kernel_eval K = {param->kernel_type, param->degree, param->gamma, param->coef0};
	for (int i = 0; i < l_test; i++)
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

	pool.run(blocks, [&](int b, int worker) {
		const int i_begin = b * BLOCK_LANES;
		const int i_end = std::min(l_test, i_begin + BLOCK_LANES);
		block_pairs(scratch.of(worker), t, t_fits.get(), i_begin, i_end, sv, sv_fits.get(),
		            [](int) { return 0; }, count, [&](int i, int m, double d) {
			            value[i] = coef[m] * (K(d, t_norm[i], sv_norm[m]) * sv_y[m]) + value[i];
		            });
	});
}
