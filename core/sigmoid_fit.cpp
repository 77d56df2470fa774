// The sigmoid fit (sigmoid_fit.h).
#include "sigmoid_fit.h"

#include <cmath>

namespace {

const int max_iterations = 100;
const double min_step = 1e-10;
const double gradient_tolerance = 1e-5;
// Added to the Hessian's diagonal: decision values that are all equal
// make it singular in A.
const double ridge = 1e-12;
// Armijo's sufficient decrease.
const double decrease = 1e-4;

// log(1 + exp(z)) for any z.
double log1p_exp(double z)
{
	return z > 0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z));
}

// The counts of positives and negatives, and their smoothed targets.
struct targets
{
	double np, nn;
	double positive, negative;
};

targets smoothed_targets(const double *f, const double *y, int l)
{
	double np = 0, nn = 0;
	for (int i = 0; i < l; i++)
		if (!std::isnan(f[i]))
			(y[i] > 0 ? np : nn) += 1;
	return {np, nn, (np + 1) / (np + 2), 1 / (nn + 2)};
}

// With z = A f + B and t the target, the loss of one value is
// t log(1 + e^z) + (1 - t) log(1 + e^-z) = log(1 + e^z) - (1 - t) z.
double loss(const sigmoid &s, const double *f, const double *y, int l, const targets &t)
{
	double sum = 0;
	for (int i = 0; i < l; i++)
	{
		if (std::isnan(f[i]))
			continue;
		const double z = s.A * f[i] + s.B;
		const double target = y[i] > 0 ? t.positive : t.negative;
		sum += log1p_exp(z) - (1 - target) * z;
	}
	return sum;
}

} // namespace

double sigmoid_probability(const sigmoid &s, double f)
{
	const double z = s.A * f + s.B;
	if (z >= 0)
	{
		const double e = std::exp(-z);
		return e / (1 + e);
	}
	return 1 / (1 + std::exp(z));
}

double sigmoid_loss(const sigmoid &s, const double *f, const double *y, int l)
{
	return loss(s, f, y, l, smoothed_targets(f, y, l));
}

sigmoid fit_sigmoid(const double *f, const double *y, int l)
{
	const targets t = smoothed_targets(f, y, l);
	// The prior odds of the negative side: the optimum when f says nothing.
	sigmoid s = {0, std::log((t.nn + 1) / (t.np + 1))};
	double value = loss(s, f, y, l, t);
	for (int iter = 0; iter < max_iterations; iter++)
	{
		// d loss / dz = t - p, d2 loss / dz2 = p (1 - p), with p = P(+1).
		double gA = 0, gB = 0, hAA = ridge, hAB = 0, hBB = ridge;
		for (int i = 0; i < l; i++)
		{
			if (std::isnan(f[i]))
				continue;
			const double p = sigmoid_probability(s, f[i]);
			const double d = (y[i] > 0 ? t.positive : t.negative) - p;
			const double h = p * (1 - p);
			gA += f[i] * d;
			gB += d;
			hAA += f[i] * f[i] * h;
			hAB += f[i] * h;
			hBB += h;
		}
		if (std::fabs(gA) < gradient_tolerance && std::fabs(gB) < gradient_tolerance)
			break;
		const double det = hAA * hBB - hAB * hAB;
		if (!(det > 0))
			break;
		// The Newton direction -H^-1 g.
		const double dA = -(hBB * gA - hAB * gB) / det;
		const double dB = -(hAA * gB - hAB * gA) / det;
		const double slope = gA * dA + gB * dB;
		double step = 1;
		bool moved = false;
		while (step >= min_step)
		{
			const sigmoid next = {s.A + step * dA, s.B + step * dB};
			const double next_value = loss(next, f, y, l, t);
			if (next_value <= value + decrease * step * slope)
			{
				s = next;
				value = next_value;
				moved = true;
				break;
			}
			step /= 2;
		}
		if (!moved)
			break;
	}
	return s;
}
