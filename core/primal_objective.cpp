// Primal objective for the trust-region method, and the trust-region branch
// of the training driver.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fast/primal_products.h"
#include "messages.h"
#include "primal_objective.h"
#include "row_dot.h"
#include "training_check.h"
#include "thread_count.h"

namespace {

// Instances of one task of grad's split into the two sets.
const int SPLIT_BLOCK = 16384;

// Where z_i lies against the band [1 - theta, 1 + theta]: 1 below, 2
// above, 0 within (or not a number).
inline int band_side(double zi, double theta)
{
	return zi < 1.0 - theta ? 1 : zi > theta + 1.0 ? 2 : 0;
}

// Threads of a run's products: see the constructor's declaration.
int product_threads(const problem *prob, int nr_threads)
{
	if (nr_threads > 0)
		return nr_threads;
	return prob->l >= THREADED_MIN_INSTANCES ? thread_count() : 1;
}

// v[k] := c[index[k]] * v[k]: a set's coefficients times the weights of
// its instances.
void weigh(double *v, const int *index, int count, const double *c)
{
	if (c)
		for (int k = 0; k < count; k++)
			v[k] = c[index[k]] * v[k];
}

primal_products::sets sets_of(const QUELB_fun &f)
{
	return {f.lower_index.get(), f.upper_index.get(), f.lower_count, f.upper_count, f.C1, f.C2};
}

// Whether the transposed products run on the threads: always once the rows
// are regrouped, since the plain loops cannot read them then.
bool transpose_on_threads(const QUELB_fun &f)
{
	return f.threaded && (f.threaded_transpose || f.threaded->grouped());
}

// The rows' entries, from a sample of them: the choice it serves needs
// no exact count, and counting every row would cost a pass of its own.
int64_t estimated_entries(const problem *prob)
{
	const int step = std::max(1, prob->l / 1024);
	int64_t sampled = 0, rows = 0;
	for (int i = 0; i < prob->l; i += step, rows++)
		for (const feature_node *p = prob->x[i]; p->index != -1; p++)
			sampled++;
	return rows > 0 ? sampled * prob->l / rows : 0;
}

} // namespace

// f(w) = 1/2 |w|^2 + C1 sum_{z_i < 1-theta} c_i (z_i - (1-theta))^2
//                  + C2 sum_{z_i > 1+theta} c_i (z_i - (1+theta))^2,  z_i = y_i w.x_i
// with the instance weights c_i (all 1 without weights)
QUELB_fun::QUELB_fun(const problem *prob, int nr_threads, bool regroup_rows)
	: z(new double[prob->l]), lower_coef(new double[prob->l]), upper_coef(new double[prob->l]),
	  lower_index(new int[prob->l]), upper_index(new int[prob->l]), lower_count(0),
	  upper_count(0), prob_ref(prob),
	  fused_hv((uint64_t)prob->n * 2 * sizeof(double) <= HV_FUSED_VECTOR_BYTES),
	  threaded_transpose((uint64_t)prob->n * sizeof(double) >= TRANSPOSE_RANGES_VECTOR_BYTES)
{
	const double t = 1.0 - prob->theta;
	C1 = prob->lambda / (t * ((double)prob->l * t));
	C2 = C1 * prob->mu;
	const int threads = product_threads(prob, nr_threads);
	if (threads > 1)
		threaded.reset(new primal_products(prob, threads, regroup_rows));
}

// The arrays are released here, in the order they were allocated (z, the
// two coefficient arrays, the two index arrays), as the objective documents
// it; the members' own destructors would run in the reverse order.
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
	check_training();
	if (threaded)
		return threaded->fun(w, z.get(), C1, C2);
	const problem *prob = prob_ref;
	const double theta = prob->theta;
	double reg = 0;
	for (int j = 0; j < prob->n; j++)
		reg += w[j] * w[j];

	Xv(w, z.get());
	double low = 0;
	double high = 0;
	add_band_terms(z.get(), prob->y, prob->l, theta, &low, &high, prob->weights);
	return (C1 * low + C2 * high) + 0.5 * reg;
}

void QUELB_fun::grad(double *w, double *g)
{
	const problem *prob = prob_ref;
	const int n = prob->n;

	if (threaded)
		split_on_threads();
	else
	{
		lower_count = 0;
		upper_count = 0;
		split(0, prob->l, &lower_count, &upper_count);
	}
	weigh(lower_coef.get(), lower_index.get(), lower_count, prob->weights);
	weigh(upper_coef.get(), upper_index.get(), upper_count, prob->weights);
	if (transpose_on_threads(*this))
	{
		threaded->combined_subXTv(sets_of(*this), lower_coef.get(), upper_coef.get(), w, g);
		return;
	}
	std::unique_ptr<double[]> p(new double[n]);
	std::unique_ptr<double[]> q(new double[n]);
	subXTv(lower_coef.get(), p.get(), 1);
	subXTv(upper_coef.get(), q.get(), 2);
	for (int j = 0; j < n; j++)
		g[j] = 2 * (C1 * p[j] + C2 * q[j]) + w[j];
}

void QUELB_fun::Hv(double *s, double *Hs)
{
	check_training();
	const int n = prob_ref->n;
	std::unique_ptr<double[]> a(new double[lower_count]);
	std::unique_ptr<double[]> b(new double[upper_count]);
	const double *c_ = prob_ref->weights;
	if (transpose_on_threads(*this))
	{
		threaded->set_products(sets_of(*this), s, a.get(), b.get());
		weigh(a.get(), lower_index.get(), lower_count, c_);
		weigh(b.get(), upper_index.get(), upper_count, c_);
		threaded->combined_subXTv(sets_of(*this), a.get(), b.get(), s, Hs);
		return;
	}
	std::unique_ptr<double[]> c(new double[n]);
	std::unique_ptr<double[]> d(new double[n]);

	// With threads the row products run on them, and the fused pass would
	// keep them on one; weights come between the two products.
	if (fused_hv && !threaded && !c_)
	{
		subXTXv(s, a.get(), c.get(), 1);
		subXTXv(s, b.get(), d.get(), 2);
	}
	else
	{
		subXv(s, a.get(), 1);
		subXv(s, b.get(), 2);
		weigh(a.get(), lower_index.get(), lower_count, c_);
		weigh(b.get(), upper_index.get(), upper_count, c_);
		subXTv(a.get(), c.get(), 1);
		subXTv(b.get(), d.get(), 2);
	}
	for (int j = 0; j < n; j++)
		Hs[j] = 2 * (C1 * c[j] + C2 * d[j]) + s[j];
}

// The instances [begin, end) below the band into the lower set from
// position *lower on, those above into the upper set from *upper on, in
// order, each with its coefficient; the positions move past them.
void QUELB_fun::split(int begin, int end, int *lower, int *upper)
{
	const double theta = prob_ref->theta;
	int lo = *lower, hi = *upper;
	for (int i = begin; i < end; i++)
	{
		const double zi = z[i];
		const int side = band_side(zi, theta);
		if (side == 1)
		{
			lower_coef[lo] = ((zi - 1.0) + theta) * prob_ref->y[i];
			lower_index[lo++] = i;
		}
		else if (side == 2)
		{
			upper_coef[hi] = ((zi - 1.0) - theta) * prob_ref->y[i];
			upper_index[hi++] = i;
		}
	}
	*lower = lo;
	*upper = hi;
}

// The same sets block by block on the threads: each block's members are
// counted, then placed from the sums of the counts before it.
void QUELB_fun::split_on_threads()
{
	const int l = prob_ref->l;
	const double theta = prob_ref->theta;
	const int blocks = (l + SPLIT_BLOCK - 1) / SPLIT_BLOCK;
	std::vector<int> lower_at((size_t)blocks + 1, 0), upper_at((size_t)blocks + 1, 0);
	threaded->threads().run(blocks, [&](int b, int) {
		const int end = std::min(l, (b + 1) * SPLIT_BLOCK);
		int lower = 0, upper = 0;
		for (int i = b * SPLIT_BLOCK; i < end; i++)
		{
			const int side = band_side(z[i], theta);
			lower += side == 1;
			upper += side == 2;
		}
		lower_at[(size_t)b + 1] = lower;
		upper_at[(size_t)b + 1] = upper;
	});
	for (int b = 0; b < blocks; b++)
	{
		lower_at[(size_t)b + 1] += lower_at[(size_t)b];
		upper_at[(size_t)b + 1] += upper_at[(size_t)b];
	}
	threaded->threads().run(blocks, [&](int b, int) {
		int lo = lower_at[(size_t)b], hi = upper_at[(size_t)b];
		split(b * SPLIT_BLOCK, std::min(l, (b + 1) * SPLIT_BLOCK), &lo, &hi);
	});
	lower_count = lower_at[(size_t)blocks];
	upper_count = upper_at[(size_t)blocks];
}

int QUELB_fun::get_nr_variable(void)
{
	return prob_ref->n;
}

void QUELB_fun::Xv(double *v, double *out)
{
	if (threaded)
	{
		threaded->Xv(v, out);
		return;
	}
	for (int i = 0; i < prob_ref->l; i++)
		out[i] = row_dot(v, prob_ref->x[i]);
}

void QUELB_fun::subXv(double *v, double *out, int selector)
{
	const int *index = selector == 1 ? lower_index.get() : upper_index.get();
	const int count = selector == 1 ? lower_count : selector == 2 ? upper_count : 0;
	if (threaded)
	{
		threaded->subXv(v, index, count, out);
		return;
	}
	for (int k = 0; k < count; k++)
		out[k] = row_dot(v, prob_ref->x[index[k]]);
}

void QUELB_fun::subXTv(double *v, double *out, int selector)
{
	const int *index = selector == 1 ? lower_index.get() : upper_index.get();
	const int count = selector == 1 ? lower_count : selector == 2 ? upper_count : 0;
	if (transpose_on_threads(*this))
	{
		threaded->subXTv(v, index, count, out);
		return;
	}
	for (int j = 0; j < prob_ref->n; j++)
		out[j] = 0;
	for (int k = 0; k < count; k++)
		for (const feature_node *p = prob_ref->x[index[k]]; p->index != -1; p++)
			out[p->index - 1] = v[k] * p->value + out[p->index - 1];
}

void QUELB_fun::subXTXv(double *v, double *xv, double *out, int selector)
{
	if (threaded)
	{
		// The same sums in two passes on the threads.
		subXv(v, xv, selector);
		subXTv(xv, out, selector);
		return;
	}
	const int *index = selector == 1 ? lower_index.get() : upper_index.get();
	const int count = selector == 1 ? lower_count : selector == 2 ? upper_count : 0;
	for (int j = 0; j < prob_ref->n; j++)
		out[j] = 0;
	for (int k = 0; k < count; k++)
	{
		const feature_node *row = prob_ref->x[index[k]];
		const double a = row_dot(v, row);
		xv[k] = a;
		for (const feature_node *p = row; p->index != -1; p++)
			out[p->index - 1] = a * p->value + out[p->index - 1];
	}
}

void run_trust_region(function *objective, const problem *prob, const parameter *param, double *w)
{
	const double m = (double)std::max(prob->l, prob->n);
	TRON tron_obj(objective, param->eps / m, 1000);
	tron_obj.set_print_string(QUELB_print_string);
	tron_obj.tron(w);
}

bool regroups_rows(const problem *prob, int threads)
{
	return (uint64_t)prob->n * sizeof(double) >= TRANSPOSE_RANGES_VECTOR_BYTES ||
	       (threads >= REGROUP_MIN_THREADS && estimated_entries(prob) >= REGROUP_MIN_ENTRIES);
}

void run_trust_region(const problem *prob, const parameter *param, double *w)
{
	// The objective is destroyed before TRON, as the branch is defined:
	// TRON only points at it and never uses it once tron() has returned, so
	// the objective's l-sized work arrays need not outlive the run.  Only
	// the objective reads the rows meanwhile, so it may regroup them.
	const int threads = product_threads(prob, 0);
	std::unique_ptr<QUELB_fun> fun_obj(new QUELB_fun(prob, threads, regroups_rows(prob, threads)));
	run_trust_region(fun_obj.get(), prob, param, w);
	fun_obj.reset();
}
