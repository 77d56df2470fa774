// SVRG: the shuffle draws, the solver, and the SVRG branch of the training
// driver.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "QUELB_kernel.h"
#include "row_dot.h"
#include "svrg.h"
#include "training_check.h"

// ---------------------------------------------------------------------------
// SVRG shuffle draws

int shuffle_draw_linux(int k, random_source next)
{
	return next() % (k + 1);
}

int shuffle_draw_windows(int k, random_source next)
{
	// Uniform in 0..k from 15-bit blocks: widen the candidate until its
	// all-ones mask reaches k, reject candidates of the biased tail.
	const uint64_t range = (uint64_t)k + 1;
	for (;;)
	{
		uint64_t r = 0;
		uint64_t mask = 0;
		while (mask < (uint64_t)k)
		{
			int block;
			do
				block = next();
			while (block > 32767);
			r = (r << 15) | (uint64_t)block;
			mask = (mask << 15) | 0x7FFF;
		}
		if (r / range < mask / range || mask % range == (uint64_t)k)
			return (int)(r % range);
	}
}

int shuffle_draw(int k, random_source next)
{
#ifdef _WIN32
	return shuffle_draw_windows(k, next);
#else
	return shuffle_draw_linux(k, next);
#endif
}

// ---------------------------------------------------------------------------
// SVRG
//
// F(w) = 1/2 |w|^2 + (1/l) sum_i c_i loss_i(w.x_i) (c_i the instance weights,
// all 1 without them), the weights kept as w / scale
// so that the shrink by (1 - step) of every inner step costs nothing.
svrg::svrg(int n, double lambda, double mu, double theta, double step_size, double eps,
           int times, double *w)
	: n(n), lambda(lambda), mu(mu), theta(theta), step_size(step_size), eps(eps), times(times),
	  w(w), w_snapshot(new double[n]), g(new double[n]), g_prev(new double[n]),
	  dense_term(new double[n]), scale(1.0), dense_pass(new plain_dense_pass)
{
	const double t = 1.0 - theta;
	C1 = lambda / (t * t);
	C2 = C1 * mu;
}

svrg::~svrg() {}

thread_local svrg_dense_choice svrg_dense;

void svrg::reset(double *v)
{
	for (int k = 0; k < n; k++)
		v[k] = 0.0;
}

double svrg::gradient_norm()
{
	double sum = 0;
	for (int k = 0; k < n; k++)
		sum += g[k] * g[k];
	return sum;
}

void svrg::renorm()
{
	for (int k = 0; k < n; k++)
		w[k] = w[k] / scale;
	scale = 1.0;
}

double svrg::dloss(double p, double y)
{
	const double z = p * y;
	if ((1.0 - theta) > z)
		return ((z + theta) - 1.0) * ((C1 + C1) * y);
	else if (z > (theta + 1.0))
		return ((z - theta) - 1.0) * ((C2 + C2) * y);
	return 0.0;
}

void svrg::full_gradient(const problem *prob)
{
	reset(g.get());
	for (int i = 0; i < prob->l; i++)
	{
		const feature_node *x = prob->x[i];
		double d = dloss(row_dot(w, x), prob->y[i]);
		if (prob->weights)
			d = prob->weights[i] * d;
		for (; x->index != -1; x++)
			g[x->index - 1] = (d * x->value) + g[x->index - 1];
	}
	const double l = (double)prob->l;
	for (int k = 0; k < n; k++)
		g[k] = (g[k] / l) + w[k];
}

// v := (1 - step) (v + step (a - c) x) + step (w_snapshot - g), v = w / scale:
// the dense part step (w_snapshot - g) by the solver's dense pass, the
// sparse part on the instance's weights, the renorm once scale passes
// 100000.
void svrg::train_svrg_one(const feature_node *x, double y, double step, const double *weight)
{
	dense_pass->bring_up_row(*this, x);
	double c = dloss(row_dot(w, x) / scale, y);
	double a = dloss(row_dot(w_snapshot.get(), x), y);
	if (weight)
	{
		c = *weight * c;
		a = *weight * a;
	}
	const double b = (step * scale) * (a - c);
	scale = scale / (1.0 - step);
	const bool renorm_now = scale > 100000.0;
	dense_pass->dense_step(*this, x, step * scale, renorm_now);
	if (b != 0.0)
		for (const feature_node *p = x; p->index != -1; p++)
			w[p->index - 1] = ordered_add(ordered_mul(p->value, b), w[p->index - 1]);
	dense_pass->finish_step(*this, x, renorm_now);
}

void svrg::train_svrg(const problem *prob)
{
	const int l = prob->l;
	std::unique_ptr<int[]> perm(new int[l]);

	auto take_snapshot = [&]() {
		for (int k = 0; k < n; k++)
		{
			g_prev[k] = g[k];
			w_snapshot[k] = w[k];
		}
		for (int k = 0; k < n; k++)
			dense_term[k] = w_snapshot[k] - g[k];
	};

	if (dense.logged(n))
		dense_pass.reset(new logged_dense_pass(n, dense.replay));
	reset(w);
	full_gradient(prob);
	take_snapshot();
	double gn = gradient_norm();
	int iter = 0;
	while (gn > eps)
	{
		if (iter == max_iter)
		{
			info("Warning: reach the maximum iteration number\n");
			break;
		}
		iter++;
		for (int t = 0; t < times; t++)
		{
			check_training();
			for (int k = 0; k < l; k++)
				perm[k] = k;
			for (int k = 1; k < l; k++)
				std::swap(perm[k], perm[draw(k, &draw_random)]);
			for (int k = 0; k < l; k++)
				train_svrg_one(prob->x[perm[k]], prob->y[perm[k]], step_size,
				               prob->weights ? &prob->weights[perm[k]] : nullptr);
		}
		dense_pass->catch_up(*this);
		renorm();
		full_gradient(prob);
		gn = gradient_norm();
		info("iter %d  |g|^2 %f  step_size %f\n", iter, gn, step_size);

		if (iter > 1)
		{
			// Barzilai-Borwein step from the last two snapshots.  Only a value
			// that is not a number or infinite (weights that did not move give
			// 0/0) leaves the step size as it was; any finite value, negative
			// or zero included, is taken as it is.
			double num = 0;
			double den = 0;
			for (int k = 0; k < n; k++)
			{
				const double dw = w[k] - w_snapshot[k];
				const double dg = g[k] - g_prev[k];
				num += dw * dw;
				den += dw * dg;
			}
			const double bb = num / (((double)times * den) * (double)l);
			if (std::isfinite(bb))
				step_size = bb;
		}
		take_snapshot();
	}
	dense_pass.reset(new plain_dense_pass);
}

void run_svrg(const problem *prob, const parameter *param, double *w)
{
	const double m = (double)std::max(prob->l, prob->n);
	svrg solver(prob->n, prob->lambda, prob->mu, prob->theta, 1.0 / m, param->eps / m,
	            param->times, w);
	solver.train_svrg(prob);
}
