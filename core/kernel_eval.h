// The kernel function from a dot product and two squared norms, shared by
// every place that forms kernel values (the kernel stage and prediction
// from a kept model), so that all of them give the same bits.
#ifndef QUELB_KERNEL_EVAL_H
#define QUELB_KERNEL_EVAL_H

#include <cmath>

// K(u, v) from d = u.v and the squared norms nu, nv, in the order the
// kernels are defined.
struct kernel_eval
{
	int kernel_type;
	int degree;
	double gamma;
	double coef0;

	double operator()(double d, double nu, double nv) const
	{
		switch (kernel_type)
		{
			case 1:
				return std::pow((d * gamma) + coef0, (double)degree);
			case 2:
			{
				double s = nu + nv;
				double e = (d * -2.0) + s;
				return std::exp(e * (-gamma));
			}
			default:
				return std::tanh((d * gamma) + coef0);
		}
	}
};

#endif
