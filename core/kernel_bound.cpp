// Bounds on kernel values, from the norms of the rows.
//
// With |t| and |x| the largest row norms of the two sets (Cauchy-Schwarz),
// every computed dot product and each of its partial sums is at most
// D = |t| |x| (1 + k eps) in magnitude, k the number of terms; D finite
// rules out overflow inside it.  From there:
//  - polynomial: |(d gamma) + coef0| <= B = D |gamma| + |coef0|, and
//    |pow(b, degree)| <= B^degree for a degree >= 0;
//  - RBF: |e| <= E = 2 D + |t|^2 + |x|^2.  With gamma < 0 the exponent
//    e * -gamma is at most -gamma E.  With gamma >= 0 it is at most gamma
//    times the rounding error of e, whose exact value |t - x|^2 is never
//    negative -- provided x_norm holds the norms dot(x, x) (checked);
//    otherwise gamma E;
//  - sigmoid: tanh is within [-1, 1] for any argument that is not NaN, and
//    (d gamma) + coef0 is not NaN when d, gamma and coef0 are finite.
// Every bound carries a margin far above the rounding of the steps.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernel_bound.h"

namespace {

// A margin for rounding: relative errors here are below 1e-6 for rows of
// up to 2^31 entries.
const double MARGIN = 1.001;

// Largest squared norm and row length of a set; false when a value is not
// finite.
bool scan_rows(const feature_node *const *rows, int count, double *max_square, long long *max_len)
{
	for (int i = 0; i < count; i++)
	{
		double square = 0;
		long long len = 0;
		for (const feature_node *p = rows[i]; p->index != -1; p++, len++)
		{
			if (!std::isfinite(p->value))
				return false;
			square += p->value * p->value;
		}
		*max_square = std::max(*max_square, square);
		*max_len = std::max(*max_len, len);
	}
	return std::isfinite(*max_square);
}

} // namespace

bool kernel_values_surely_finite(const parameter *param, const feature_node *const *x,
                                 const double *x_norm, const double *y, int count_x,
                                 const feature_node *const *t, int count_t)
{
	const double gamma = param->gamma;
	const double coef0 = param->coef0;
	if (param->kernel_type < 1 || param->kernel_type > 3 || !std::isfinite(gamma) ||
	    !std::isfinite(coef0))
		return false;
	if (param->kernel_type == 1 && param->degree < 0)
		return false;
	if (count_x <= 0 || count_t <= 0)
		return true;

	double square_x = 0, square_t = 0, norm_x = 0, label = 0;
	long long len = 0;
	if (!scan_rows(x, count_x, &square_x, &len) || !scan_rows(t, count_t, &square_t, &len))
		return false;
	bool norms_exact = true;
	for (int j = 0; j < count_x; j++)
	{
		if (!std::isfinite(x_norm[j]) || !std::isfinite(y[j]))
			return false;
		norm_x = std::max(norm_x, std::fabs(x_norm[j]));
		label = std::max(label, std::fabs(y[j]));
		norms_exact = norms_exact && x_norm[j] == dot(x[j], x[j]);
	}

	const double rounding = (double)(len + 4) * DBL_EPSILON;
	const double D = std::sqrt(square_x * MARGIN) * std::sqrt(square_t * MARGIN) * (1 + rounding) * MARGIN;
	if (!std::isfinite(D))
		return false;
	double K_max = 1;  // sigmoid
	if (param->kernel_type == 1)
	{
		const double B = (D * std::fabs(gamma) + std::fabs(coef0)) * MARGIN;
		K_max = std::pow(B, (double)param->degree) * MARGIN;
	}
	else if (param->kernel_type == 2)
	{
		const double E = (2 * D + square_t * MARGIN + std::max(norm_x, square_x) * MARGIN) * MARGIN;
		const double exponent = gamma < 0 || !norms_exact ? std::fabs(gamma) * E
		                                                  : gamma * (E * rounding * 4);
		K_max = std::exp(exponent * MARGIN) * MARGIN;
	}
	return std::isfinite(K_max) && K_max * label * MARGIN <= DBL_MAX;
}
