// Decision values of kernel models straight from stored training instances:
// one kernel value per (test instance, stored instance) pair, formed by
// kernel_eval exactly as the kernel stage forms Q_test, so that the values
// have the bits of the prediction over Q_test.  No test-by-train matrix is
// built.  Parallel over test instances (thread_count()); every value is
// formed by one thread in one fixed order, so the thread count changes no
// bit.  Work memory comes from operator new: an exhausted heap surfaces as
// std::bad_alloc, with nothing written to value and nothing leaked.
#ifndef QUELB_KERNEL_PREDICT_H
#define QUELB_KERNEL_PREDICT_H

#include "QUELB.h"

// value[i] = sum over m = 0 .. count-1, ascending, of
//     coef[m] * (sv_y[m] * K(t[i], sv[m])),
// accumulated as value = term + value from +0.0, where K is the kernel of
// param (kernel_type 1..3, degree, gamma, coef0) evaluated on
// d = dot(t[i], sv[m]), the squared norms t_norm[i] and sv_norm[m].
// (The kernel stage stores K * y_j; with y_j = +1 or -1 both orders of that
// product give the same bits.)
void kernel_decision_values(const parameter *param, const feature_node *const *sv,
                            const double *sv_norm, const double *sv_y, const double *coef,
                            int count, const feature_node *const *t, const double *t_norm,
                            int l_test, double *value);

// The same for nr_problem problems over one stored set, each kernel value
// computed once and used by every problem: for problem k the terms are
// coef[k*count + m] * (sv_y[k*count + m] * K), and the sum lands in
// value[k*l_test + i].  Every problem's sum has the bits of
// kernel_decision_values over its own coefficients.  nr_threads <= 0 means
// thread_count().
void kernel_decision_values(const parameter *param, const feature_node *const *sv,
                            const double *sv_norm, int count, int nr_problem, const double *sv_y,
                            const double *coef, const feature_node *const *t,
                            const double *t_norm, int l_test, double *value, int nr_threads = 0);

// Runs body(context, r, worker) for r = 0 .. rows-1 on up to nr_threads
// threads; worker (0 .. nr_threads-1) names the running thread, 0 being the
// calling thread, which always takes part.  Threads that cannot be started
// leave their share to the others.  Each r runs on exactly one thread.
void for_each_row(int rows, int nr_threads, void (*body)(void *context, int r, int worker),
                  void *context);

#endif
