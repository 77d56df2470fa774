// The bias of a kept linear model: a constant feature of value `bias`
// (> 0) appended to every instance, training and prediction alike, as the
// common linear tools do it.  Its index is the training set's n + 1, one
// past every feature the training set has, so it never meets a test
// feature: a test feature above n carries weight 0 as without a bias.
// Training with a bias is training on the rows with the entry (n + 1,
// bias) appended, bit for bit; the model then keeps n, w of n weights per
// problem, and that feature's weight per problem apart (kept_model's bias
// and bias_w).  Kernel models have no bias: it is ignored with a kernel.
#ifndef QUELB_KEPT_BIAS_H
#define QUELB_KEPT_BIAS_H

#include <cstddef>

#include "QUELB.h"
#include "kept_model.h"
#include "row_dot.h"

// Whether training with this bias value appends the feature: a positive
// value and the linear kernel (param as settle_parameter leaves it).
inline bool bias_applies(const parameter &param, double bias)
{
	return bias > 0 && param.kernel_type == 0;
}

// Problem k's decision value of test row t under a linear model: the
// weights' dot product over the features up to n, then the bias feature's
// term, as the row with the appended entry sums it.
inline double kept_linear_value(const kept_model *m, int k, const feature_node *t)
{
	const double sum = test_row_dot(m->w + (size_t)k * m->n, m->n, t);
	return m->bias > 0 ? sum + m->bias_w[k] * m->bias : sum;
}

// train_kept_model_probability (kept_probability.h) with a bias: when
// bias_applies, on a copy of prob's rows with the bias entry appended (n + 1
// features, their squared norms anew), so that the probabilities'
// cross-validation sees the bias too, the model keeping the bias apart;
// otherwise train_kept_model_probability as it stands.  The same results
// and messages.
int train_kept_model_bias(const problem *prob, const parameter *param, double bias, bool probability,
                          kept_model **out);

#endif
