// A kept model that the test releases when it ends, and the parameter of a
// solver and kernel with the option parser's other defaults.
#ifndef QUELB_TESTS_KEPT_HOLDER_H
#define QUELB_TESTS_KEPT_HOLDER_H

#include "QUELB.h"
#include "kept_model.h"

struct kept_holder
{
	kept_model *m = nullptr;
	kept_holder() = default;
	explicit kept_holder(kept_model *m) : m(m) {}
	~kept_holder() { free_kept_model(m); }
	kept_holder(const kept_holder &) = delete;
	kept_holder &operator=(const kept_holder &) = delete;
	kept_model *operator->() const { return m; }
};

inline parameter make_param(int solver, int kernel, int degree = 3, double gamma = 0, double coef0 = 0,
                            double eps = 0.1, int times = 1)
{
	parameter p;
	p.solver_type = solver;
	p.kernel_type = kernel;
	p.degree = degree;
	p.gamma = gamma;
	p.coef0 = coef0;
	p.eps = eps;
	p.times = times;
	return p;
}

#endif
