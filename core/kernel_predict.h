// Kernel decision values straight from the rows: the prediction's sums
// without a test kernel matrix, for the training driver and for prediction
// from a kept model.
#ifndef QUELB_KERNEL_PREDICT_H
#define QUELB_KERNEL_PREDICT_H

#include "QUELB.h"

// value[i] for each test row t[i] (i < l_test), with t_norm[i] =
// dot(t[i], t[i]):
//   value[i] = sum over m = 0 .. count-1, ascending, of
//              coef[m] * (K(t[i], sv[m]) * sv_y[m]),
// accumulated as value = term + value from +0.0, K formed as the kernel
// stage forms it (d = dot(t[i], sv[m]), norms t_norm[i] and sv_norm[m]).
// These are the bits of the prediction over a test kernel matrix restricted
// to the count instances given.  Rows are split over thread_count()
// threads, with the same bits for every count.  Expects a kernel_type of 1
// to 3; allocates only scratch it can do without, so it never fails.
void kernel_decision_values(const parameter *param, const feature_node *const *sv,
                            const double *sv_norm, const double *sv_y, const double *coef,
                            int count, const feature_node *const *t, const double *t_norm,
                            int l_test, double *value);

// The same for nr_problem problems over one set of instances, each kernel
// value computed once and used by every problem: problem k's terms are
// coef[k*count + m] * (K * sv_y[k*count + m]) and its sum lands in
// value[k*l_test + i], with the bits the form above gives for that
// problem's coefficients and signs alone.
void kernel_decision_values(const parameter *param, const feature_node *const *sv,
                            const double *sv_norm, int count, int nr_problem, const double *sv_y,
                            const double *coef, const feature_node *const *t, const double *t_norm,
                            int l_test, double *value);

#endif
