// Whether kernel values between two sets of rows can be proven finite
// before any is computed: the test that lets prediction leave out the
// training instances whose coefficient is exactly zero without computing
// their kernel values (a term 0 * K changes no bit only when K is finite).
#ifndef QUELB_KERNEL_BOUND_H
#define QUELB_KERNEL_BOUND_H

#include "QUELB.h"

// True when every y[j] * K(t_i, x_j) (i < count_t, j < count_x), formed as
// the kernel stage forms it (d = dot(t_i, x_j), the test norm dot(t_i, t_i),
// the training norm x_norm[j]), is surely finite.  False whenever that
// cannot be shown from bounds: a value or label that is not finite, a gamma
// or coef0 that is not finite, a kernel type outside 1..3, a polynomial
// kernel with a negative degree (a base of 0 gives infinity) or whose bound
// (|gamma| |t| |x| + |coef0|)^degree is not finite, an RBF exponent that may
// exceed the range of exp, or norms whose squares overflow.  Reads every row
// once; allocates nothing.
bool kernel_values_surely_finite(const parameter *param, const feature_node *const *x,
                                 const double *x_norm, const double *y, int count_x,
                                 const feature_node *const *t, int count_t);

#endif
