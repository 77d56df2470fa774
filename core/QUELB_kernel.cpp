// Training core: message output, dual coordinate descent, the primal
// objective for the trust-region method, SVRG, and the training driver with
// prediction.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "QUELB_kernel.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();

void print_string_stdout(const char *s)
{
	fputs(s, stdout);
	fflush(stdout);
}

// malloc'd arrays for the model record; never null for a zero count, so a
// null always means exhausted memory.
double *alloc_doubles(size_t count)
{
	if (count > SIZE_MAX / sizeof(double))
		throw std::bad_alloc();
	void *p = malloc(count > 0 ? count * sizeof(double) : 1);
	if (!p)
		throw std::bad_alloc();
	return (double *)p;
}

// w . x over the stored entries of row x, in row order.
inline double row_dot(const double *w, const feature_node *x)
{
	double sum = 0;
	for (; x->index != -1; x++)
		sum += w[x->index - 1] * x->value;
	return sum;
}

} // namespace

void (*QUELB_print_string)(const char *) = &print_string_stdout;

void set_print_string_function(void (*print_func)(const char *))
{
	QUELB_print_string = print_func ? print_func : &print_string_stdout;
}

void info(const char *fmt, ...)
{
	char buf[BUFSIZ];
	va_list ap, again;
	va_start(ap, fmt);
	va_copy(again, ap);
	int len = vsnprintf(buf, sizeof buf, fmt, ap);
	va_end(ap);
	if (len >= 0 && (size_t)len >= sizeof buf)
	{
		// Too long for the buffer: format it whole rather than cut it.
		char *big = (char *)malloc((size_t)len + 1);
		if (big)
		{
			vsnprintf(big, (size_t)len + 1, fmt, again);
			va_end(again);
			(*QUELB_print_string)(big);
			free(big);
			return;
		}
	}
	va_end(again);
	(*QUELB_print_string)(buf);
}

// ---------------------------------------------------------------------------
// Dual coordinate descent
//
// min over alpha, beta >= 0 of
//   1/2 (alpha-beta)' Q (alpha-beta) + 1/2 diag_alpha |alpha|^2
//   + 1/2 diag_beta |beta|^2 + (theta-1) sum alpha + (theta+1) sum beta
// Positions v < l hold alpha_v, positions v >= l hold beta_{v-l}.
void solve_cd(const problem *prob, model *model_, double eps, int kernel_type)
{
	const int l = prob->l;
	const int n = prob->n;
	const double theta = prob->theta;
	const int max_iter = 1000;
	const bool kernel = kernel_type != 0;
	const double *y = prob->y;
	const double *Q = prob->Q;
	double *w = model_->w;

	std::unique_ptr<int[]> order(new int[2 * (size_t)l]);
	std::unique_ptr<double[]> alpha_beta(new double[2 * (size_t)l]);
	double *ab = alpha_beta.get();
	const double diag_alpha = (1 - theta) * (((double)l * 0.5) * (1 - theta)) / prob->lambda;
	const double diag_beta = diag_alpha / prob->mu;

	for (int k = 0; k < 2 * l; k++)
	{
		ab[k] = 0;
		order[k] = k;
	}
	if (!kernel)
		for (int j = 0; j < n; j++)
			w[j] = 0;

	int active = 2 * l;
	double pg_bound = INF;
	int iter = 0;
	while (true)
	{
		for (int k = 0; k < active; k++)
		{
			int j = k + rand() % (active - k);
			std::swap(order[k], order[j]);
		}

		double pg_max = -INF;
		double pg_min = INF;
		for (int s = 0; s < active;)
		{
			const int v = order[s];
			const bool is_alpha = v < l;
			const int i = is_alpha ? v : v - l;

			double u = 0;
			if (kernel)
			{
				const double *Qi = Q + (size_t)i * l;
				if (is_alpha)
					for (int k = 0; k < l; k++)
						u += (ab[k] - ab[l + k]) * Qi[k];
				else
					for (int k = 0; k < l; k++)
						u += (ab[l + k] - ab[k]) * Qi[k];
			}
			else
			{
				double wx = row_dot(w, prob->x[i]);
				u = is_alpha ? wx * y[i] : -wx * y[i];
			}
			const double G = is_alpha ? (theta - 1) + (diag_alpha * ab[v] + u)
			                          : (theta + 1) + (diag_beta * ab[v] + u);

			double PG;
			if (ab[v] == 0)
			{
				if (G > pg_bound)
				{
					// Shrink: swap v out of the active part and look at the
					// entry moved into position s.
					active--;
					order[s] = order[active];
					order[active] = v;
					continue;
				}
				PG = G < 0 ? G : 0;
			}
			else
				PG = G;

			pg_max = std::max(pg_max, PG);
			pg_min = std::min(pg_min, PG);

			if (std::fabs(PG) > 1e-12)
			{
				const double diag_term = kernel ? Q[(size_t)i * (l + 1)] : prob->x_norm[i];
				const double c = (is_alpha ? diag_alpha : diag_beta) + diag_term;
				const double old_value = ab[v];
				const double new_value = std::max(old_value - PG / c, 0.0);
				if (!kernel)
				{
					const double d = is_alpha ? new_value - old_value : old_value - new_value;
					for (const feature_node *p = prob->x[i]; p->index != -1; p++)
						w[p->index - 1] = (d * y[i]) * p->value + w[p->index - 1];
				}
				ab[v] = new_value;
			}
			s++;
		}

		iter++;
		if (iter % 10 == 0)
			info(".");

		if (pg_max - pg_min <= eps)
		{
			if (active == 2 * l)
				break;
			info("*");
			active = 2 * l;
			pg_bound = INF;
		}
		else
			pg_bound = pg_max > 0 ? pg_max : INF;

		if (iter >= max_iter)
			break;
	}

	info("\nOptimization finished, #iter = %d\n", iter);
	if (kernel)
	{
		for (int i = 0; i < l; i++)
		{
			model_->alpha[i] = ab[i];
			model_->beta[i] = ab[l + i];
		}
	}
	else if (iter >= max_iter)
		info("WARNING: reaching max number of iterations! Using -s 1 may be faster!\n");
}

// ---------------------------------------------------------------------------
// Primal objective
//
// f(w) = 1/2 |w|^2 + C1 sum_{z_i < 1-theta} (z_i - (1-theta))^2
//                  + C2 sum_{z_i > 1+theta} (z_i - (1+theta))^2,  z_i = y_i w.x_i
QUELB_fun::QUELB_fun(const problem *prob)
	: z(new double[prob->l]), lower_coef(new double[prob->l]), upper_coef(new double[prob->l]),
	  lower_index(new int[prob->l]), upper_index(new int[prob->l]), lower_count(0),
	  upper_count(0), prob_ref(prob)
{
	const double t = 1.0 - prob->theta;
	C1 = prob->lambda / (t * ((double)prob->l * t));
	C2 = C1 * prob->mu;
}

QUELB_fun::~QUELB_fun()
{
	z.reset();
	lower_coef.reset();
	upper_coef.reset();
	lower_index.reset();
	upper_index.reset();
}

double QUELB_fun::fun(double *w)
{
	const problem *prob = prob_ref;
	const double theta = prob->theta;
	double reg = 0;
	for (int j = 0; j < prob->n; j++)
		reg += w[j] * w[j];

	Xv(w, z.get());
	double low = 0;
	double high = 0;
	for (int i = 0; i < prob->l; i++)
	{
		z[i] = z[i] * prob->y[i];
		double d = z[i] - (1.0 - theta);
		if (d < 0)
			low += d * d;
		double e = z[i] - (theta + 1.0);
		if (e > 0)
			high += e * e;
	}
	return (C1 * low + C2 * high) + 0.5 * reg;
}

void QUELB_fun::grad(double *w, double *g)
{
	const problem *prob = prob_ref;
	const int n = prob->n;
	const double theta = prob->theta;
	std::unique_ptr<double[]> p(new double[n]);
	std::unique_ptr<double[]> q(new double[n]);

	lower_count = 0;
	upper_count = 0;
	for (int i = 0; i < prob->l; i++)
	{
		const double zi = z[i];
		if (zi < 1.0 - theta)
		{
			lower_coef[lower_count] = ((zi - 1.0) + theta) * prob->y[i];
			lower_index[lower_count] = i;
			lower_count++;
		}
		else if (zi > theta + 1.0)
		{
			upper_coef[upper_count] = ((zi - 1.0) - theta) * prob->y[i];
			upper_index[upper_count] = i;
			upper_count++;
		}
	}
	subXTv(lower_coef.get(), p.get(), 1);
	subXTv(upper_coef.get(), q.get(), 2);
	for (int j = 0; j < n; j++)
		g[j] = 2 * (C1 * p[j] + C2 * q[j]) + w[j];
}

void QUELB_fun::Hv(double *s, double *Hs)
{
	const int n = prob_ref->n;
	std::unique_ptr<double[]> a(new double[lower_count]);
	std::unique_ptr<double[]> b(new double[upper_count]);
	std::unique_ptr<double[]> c(new double[n]);
	std::unique_ptr<double[]> d(new double[n]);

	subXv(s, a.get(), 1);
	subXv(s, b.get(), 2);
	subXTv(a.get(), c.get(), 1);
	subXTv(b.get(), d.get(), 2);
	for (int j = 0; j < n; j++)
		Hs[j] = 2 * (C1 * c[j] + C2 * d[j]) + s[j];
}

int QUELB_fun::get_nr_variable(void)
{
	return prob_ref->n;
}

void QUELB_fun::Xv(double *v, double *out)
{
	for (int i = 0; i < prob_ref->l; i++)
		out[i] = row_dot(v, prob_ref->x[i]);
}

void QUELB_fun::subXv(double *v, double *out, int selector)
{
	const int *index = selector == 1 ? lower_index.get() : upper_index.get();
	const int count = selector == 1 ? lower_count : selector == 2 ? upper_count : 0;
	for (int k = 0; k < count; k++)
		out[k] = row_dot(v, prob_ref->x[index[k]]);
}

void QUELB_fun::subXTv(double *v, double *out, int selector)
{
	const int *index = selector == 1 ? lower_index.get() : upper_index.get();
	const int count = selector == 1 ? lower_count : selector == 2 ? upper_count : 0;
	for (int j = 0; j < prob_ref->n; j++)
		out[j] = 0;
	for (int k = 0; k < count; k++)
		for (const feature_node *p = prob_ref->x[index[k]]; p->index != -1; p++)
			out[p->index - 1] = v[k] * p->value + out[p->index - 1];
}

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
// F(w) = 1/2 |w|^2 + (1/l) sum_i loss_i(w.x_i), the weights kept as w / scale
// so that the shrink by (1 - step) of every inner step costs nothing.
svrg::svrg(int n, double lambda, double mu, double theta, double step_size, double eps,
           int times, double *w)
	: n(n), lambda(lambda), mu(mu), theta(theta), step_size(step_size), eps(eps), times(times),
	  w(w), w_snapshot(new double[n]), g(new double[n]), g_prev(new double[n]),
	  dense_term(new double[n]), scale(1.0)
{
	const double t = 1.0 - theta;
	C1 = lambda / (t * t);
	C2 = C1 * mu;
}

svrg::~svrg() {}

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
		const double d = dloss(row_dot(w, x), prob->y[i]);
		for (; x->index != -1; x++)
			g[x->index - 1] = (d * x->value) + g[x->index - 1];
	}
	const double l = (double)prob->l;
	for (int k = 0; k < n; k++)
		g[k] = (g[k] / l) + w[k];
}

// v := (1 - step) (v + step (a - c) x) + step (w_snapshot - g), v = w / scale.
void svrg::train_svrg_one(const feature_node *x, double y, double step)
{
	const double c = dloss(row_dot(w, x) / scale, y);
	const double a = dloss(row_dot(w_snapshot.get(), x), y);
	const double b = (step * scale) * (a - c);
	scale = scale / (1.0 - step);
	const double dense_factor = step * scale;
	for (int k = 0; k < n; k++)
		w[k] = (dense_factor * dense_term[k]) + w[k];
	if (b != 0.0)
		for (; x->index != -1; x++)
			w[x->index - 1] = (b * x->value) + w[x->index - 1];
	if (scale > 100000.0)
		renorm();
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

	reset(w);
	full_gradient(prob);
	take_snapshot();
	double gn = gradient_norm();
	int iter = 0;
	while (gn > eps)
	{
		if (iter == 100)
		{
			info("Warning: reach the maximum iteration number\n");
			break;
		}
		iter++;
		for (int t = 0; t < times; t++)
		{
			for (int k = 0; k < l; k++)
				perm[k] = k;
			for (int k = 1; k < l; k++)
				std::swap(perm[k], perm[shuffle_draw(k, &rand)]);
			for (int k = 0; k < l; k++)
				train_svrg_one(prob->x[perm[k]], prob->y[perm[k]], step_size);
		}
		renorm();
		full_gradient(prob);
		gn = gradient_norm();
		info("iter %d  |g|^2 %f  step_size %f\n", iter, gn, step_size);

		if (iter > 1)
		{
			// Barzilai-Borwein step from the last two snapshots; weights that
			// did not move give 0/0, and then the step size stays.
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
			if (std::isfinite(bb) && bb > 0)
				step_size = bb;
		}
		take_snapshot();
	}
}

// ---------------------------------------------------------------------------
// Training driver

namespace {

void run_trust_region(const problem *prob, const parameter *param, double *w)
{
	std::unique_ptr<QUELB_fun> fun_obj(new QUELB_fun(prob));
	const double m = (double)std::max(prob->l, prob->n);
	TRON tron_obj(fun_obj.get(), param->eps / m, 1000);
	tron_obj.set_print_string(QUELB_print_string);
	tron_obj.tron(w);
	fun_obj.reset();
}

void run_svrg(const problem *prob, const parameter *param, double *w)
{
	const double m = (double)(prob->n < prob->l ? prob->l : prob->n);
	svrg solver(prob->n, prob->lambda, prob->mu, prob->theta, 1.0 / m, param->eps / m,
	            param->times, w);
	solver.train_svrg(prob);
}

double kernel_decision_value(const model *model_, const double *Q_test_row, int l)
{
	double value = 0;
	for (int j = 0; j < l; j++)
		value = (model_->alpha[j] - model_->beta[j]) * Q_test_row[j] + value;
	return value;
}

// w . t over the stored entries of test row t; a feature the training set
// never had (index above n) carries weight 0.
double linear_decision_value(const double *w, int n, const feature_node *t)
{
	double value = 0;
	for (; t->index != -1; t++)
		if (t->index <= n)
			value += w[t->index - 1] * t->value;
	return value;
}

void predict(const problem *prob, const parameter *param, model *model_)
{
	const int l_test = prob->l_test;
	int correct = 0;
	for (int i = 0; i < l_test; i++)
	{
		const double value =
			param->kernel_type != 0
				? kernel_decision_value(model_, prob->Q_test + (size_t)i * prob->l, prob->l)
				: linear_decision_value(model_->w, prob->n, prob->x_test[i]);
		model_->pre_value[i] = value;
		model_->pre[i] = value >= 0 ? 1 : -1;
		if (model_->pre[i] == prob->y_test[i])
			correct++;
	}
	model_->acc = (double)correct / (double)l_test;
	info("Accuracy = %g%% (%d/%d)\n", model_->acc * 100, correct, l_test);
}

} // namespace

model *train(const problem *prob, const parameter *param)
{
	model *model_ = (model *)calloc(1, sizeof(model));
	if (!model_)
		return nullptr;
	try
	{
		if (param->kernel_type != 0)
		{
			info("Solver: Dual Coordinate Descent\n");
			model_->alpha = alloc_doubles((size_t)prob->l);
			model_->beta = alloc_doubles((size_t)prob->l);
			solve_cd(prob, model_, param->eps, param->kernel_type);
		}
		else
		{
			model_->w = alloc_doubles((size_t)prob->n);
			if (param->solver_type == 0)
			{
				info("Solver: Dual Coordinate Descent method\n");
				solve_cd(prob, model_, param->eps, 0);
			}
			else if (param->solver_type == 1)
			{
				info("Solver: Trust Region Newton method\n");
				run_trust_region(prob, param, model_->w);
			}
			else
			{
				info("Solver: SVRG\n");
				run_svrg(prob, param, model_->w);
			}
		}
		model_->pre = alloc_doubles((size_t)prob->l_test);
		model_->pre_value = alloc_doubles((size_t)prob->l_test);
		predict(prob, param, model_);
	}
	catch (const std::bad_alloc &)
	{
		free_and_destroy_model(model_);
		free(model_);
		return nullptr;
	}
	return model_;
}

void free_and_destroy_model(model *model_)
{
	free(model_->pre);
	free(model_->pre_value);
	if (model_->alpha)
		free(model_->alpha);
	if (model_->beta)
		free(model_->beta);
	if (model_->w)
		free(model_->w);
	model_->pre = model_->pre_value = model_->alpha = model_->beta = model_->w = nullptr;
}
