// Training a kept linear model with a bias feature (kept_bias.h).
#include "kept_bias.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "kept_probability.h"
#include "row_set.h"

namespace {

// The l rows of x with the entry (n + 1, bias) appended to each, and their
// squared norms; false when memory ran out.
bool rows_with_bias(const feature_node *const *x, int l, int n, double bias, row_set *out, double *norm)
{
	int64_t entries = 0;
	for (int i = 0; i < l; i++)
		for (const feature_node *p = x[i]; p->index != -1; p++)
			entries++;
	if (!out->allocate(l, entries + l))
		return false;
	out->n = n + 1;
	for (int i = 0; i < l; i++)
	{
		out->start_row(i);
		for (const feature_node *p = x[i]; p->index != -1; p++)
			out->add(p->index, p->value);
		out->add(n + 1, bias);
		out->end_row();
		norm[i] = dot(out->x[i], out->x[i]);
	}
	return true;
}

} // namespace

int train_kept_model_bias(const problem *prob, const parameter *param, double bias, bool probability,
                          kept_model **out)
{
	*out = nullptr;
	if (!bias_applies(*param, bias))
		return train_kept_model_probability(prob, param, probability, out);
	const int n = prob->n, l = prob->l;
	if (n == INT32_MAX)
		return KEPT_NO_MEMORY;  // no index is left for the bias feature
	row_set rows;
	std::unique_ptr<double[]> norm(new (std::nothrow) double[(size_t)l + 1]);
	if (!norm || !rows_with_bias(prob->x, l, n, bias, &rows, norm.get()))
		return KEPT_NO_MEMORY;
	problem with_bias = *prob;
	with_bias.n = n + 1;
	with_bias.x = rows.x;
	with_bias.x_norm = norm.get();
	kept_model *m = nullptr;
	const int status = train_kept_model_probability(&with_bias, param, probability, &m);
	if (status != KEPT_OK)
		return status;

	// Problem k's n + 1 weights at w + k*(n+1): the first n stay, the last
	// is the bias feature's.
	const int P = m->nr_problem;
	double *w = (double *)malloc(((size_t)P * n + 1) * sizeof(double));
	double *bias_w = (double *)malloc((size_t)P * sizeof(double));
	if (!w || !bias_w)
	{
		free(w);
		free(bias_w);
		free_kept_model(m);
		return KEPT_NO_MEMORY;
	}
	for (int k = 0; k < P; k++)
	{
		const double *trained = m->w + (size_t)k * (n + 1);
		if (n > 0)
			memcpy(w + (size_t)k * n, trained, (size_t)n * sizeof(double));
		bias_w[k] = trained[n];
	}
	free(m->w);
	m->w = w;
	m->n = n;
	m->bias = bias;
	m->bias_w = bias_w;
	*out = m;
	return KEPT_OK;
}
