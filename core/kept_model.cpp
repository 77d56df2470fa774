// The kept model (kept_model.h): class scheme, training of the binary
// problems one after another over one kernel matrix, prediction and release.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "kept_model.h"
#include "kept_bias.h"
#include "class_scheme.h"
#include "QUELB_kernel.h"
#include "kernel_bound.h"
#include "counted_instances.h"
#include "kernel_memory.h"
#include "parallel_rows.h"
#include "row_dot.h"
#include "row_set.h"
#include "thread_count.h"

namespace {

template <class T>
T *alloc_array(size_t count)
{
	if (count > SIZE_MAX / sizeof(T))
		throw std::bad_alloc();
	void *p = malloc((count > 0 ? count : 1) * sizeof(T));
	if (!p)
		throw std::bad_alloc();
	return (T *)p;
}

struct model_deleter
{
	void operator()(kept_model *m) const { free_kept_model(m); }
};
typedef std::unique_ptr<kept_model, model_deleter> model_ptr;

struct trained_deleter
{
	void operator()(model *m) const
	{
		free_and_destroy_model(m);
		free(m);
	}
};

// ---------------------------------------------------------------------------
// Classes

// The classes of the training set and each instance's class.
void find_classes(const problem *prob, kept_model *m, int *cls)
{
	set_class_scheme(m, summarise_labels(prob->y, prob->l));
	for (int i = 0; i < prob->l; i++)
		cls[i] = class_of(m, prob->y[i]);
}

// The side (+1 or -1) of an instance of class c in problem k.
double side(const kept_model *m, int k, int c)
{
	return class_side(m, k, c);
}

// Problem k's signed kernel matrix from problem k-1's: Q[i][j] carries
// y_i y_j, so the entries of instances that changed sides (c is class k-1
// or k) are multiplied by -1 once per changed index.  Multiplying by -1 is
// exact (a NaN stays the same NaN, as it would in K * p), and Q stays
// symmetric bit for bit.
void flip_sides(double *Q, int l, const int *cls, int k)
{
	std::vector<unsigned char> flip(l);
	for (int i = 0; i < l; i++)
		flip[i] = cls[i] == k || cls[i] == k - 1;
	for (int i = 0; i < l; i++)
	{
		double *Qi = Q + (size_t)i * l;
		for (int j = 0; j < l; j++)
			if (flip[i] != flip[j])
				Qi[j] = Qi[j] * -1.0;
	}
}

// ---------------------------------------------------------------------------
// The kept instances of a kernel model

// Copies the rows at the positions in `which` into a new block, with their
// norms and positions.
void copy_rows(const problem *prob, const std::vector<int> &which, feature_node ***rows_out,
               feature_node **space_out, double **norm_out, int **index_out)
{
	row_set rows;
	if (!rows_subset(prob->x, which.data(), (int)which.size(), &rows))
		throw std::bad_alloc();
	rows.hand_over(rows_out, space_out);
	double *norm = *norm_out = alloc_array<double>(which.size());
	int *index = *index_out = alloc_array<int>(which.size());
	for (size_t m = 0; m < which.size(); m++)
	{
		norm[m] = prob->x_norm[which[m]];
		index[m] = which[m];
	}
}

// Splits the training instances into support and idle by the coefficients
// of all problems (coef[k*l + i]) and keeps both.
void keep_instances(const problem *prob, const double *coef, const int *cls, kept_model *m)
{
	const int l = prob->l;
	const int P = m->nr_problem;
	std::vector<int> support, idle;
	for (int i = 0; i < l; i++)
	{
		bool used = false;
		for (int k = 0; k < P; k++)
			used = used || !(coef[(size_t)k * l + i] == 0);
		(used ? support : idle).push_back(i);
	}
	m->nr_sv = (int)support.size();
	m->nr_idle = (int)idle.size();
	copy_rows(prob, support, &m->sv, &m->sv_space, &m->sv_norm, &m->sv_index);
	copy_rows(prob, idle, &m->idle, &m->idle_space, &m->idle_norm, &m->idle_index);
	m->sv_class = alloc_array<int>(support.size());
	m->sv_coef = alloc_array<double>(support.size() * P);
	for (int s = 0; s < m->nr_sv; s++)
	{
		m->sv_class[s] = cls[support[s]];
		for (int k = 0; k < P; k++)
			m->sv_coef[(size_t)k * m->nr_sv + s] = coef[(size_t)k * l + support[s]];
	}
}

// ---------------------------------------------------------------------------
// Training

void train_problems(const problem *prob, kept_model *m, const int *cls)
{
	const int l = prob->l;
	const int n = prob->n;
	const int P = m->nr_problem;
	const bool kernel = m->param.kernel_type != 0;

	problem work = problem();
	work.l = l;
	work.n = n;
	work.lambda = prob->lambda;
	work.mu = prob->mu;
	work.theta = prob->theta;
	work.x = prob->x;
	work.x_norm = prob->x_norm;
	work.weights = prob->weights;
	std::unique_ptr<double[]> y(new double[(size_t)l + 1]);
	work.y = y.get();
	for (int i = 0; i < l; i++)
		y[i] = side(m, 0, cls[i]);

	struct matrices
	{
		problem *p;
		~matrices()
		{
			free(p->Q);
			free(p->Q_test);
		}
	} hold{&work};
	std::unique_ptr<double[]> coef;
	if (kernel)
	{
		const int status = build_kernel_matrices(&work, &m->param);
		if (status == KERNEL_OVER_BUDGET)
			info("%s", kernel_budget_refusal(l).c_str());
		if (status != KERNEL_OK)
			throw std::bad_alloc();
		free(work.Q_test);
		work.Q_test = nullptr;
		coef.reset(new double[(size_t)P * l + 1]);
	}
	else
		m->w = alloc_array<double>((size_t)P * n);

	for (int k = 0; k < P; k++)
	{
		if (k > 0)
		{
			for (int i = 0; i < l; i++)
				y[i] = side(m, k, cls[i]);
			if (kernel && work.Q)
				flip_sides(work.Q, l, cls, k);
		}
		if (P > 1)
			info("Class %g against the rest (%d of %d)\n", m->label[k], k + 1, P);
		std::unique_ptr<model, trained_deleter> result(train_without_prediction(&work, &m->param));
		if (!result)
			throw std::bad_alloc();
		if (kernel)
			for (int i = 0; i < l; i++)
				coef[(size_t)k * l + i] = result->alpha[i] - result->beta[i];
		else
			std::copy(result->w, result->w + n, m->w + (size_t)k * n);
	}
	if (kernel)
		keep_instances(prob, coef.get(), cls, m);
}

// ---------------------------------------------------------------------------
// Prediction

// The instances a kernel prediction sums over, in training order: the
// support alone when every kernel value with the idle instances is surely
// finite (kernel_bound.h).  Otherwise every instance, an idle one with
// coefficient +0, so that a kernel value that is not finite gives the NaN
// QUELB's sum over every instance gives.
counted_instances counted_kept_instances(const kept_model *m, const feature_node *const *t, int l_test)
{
	const std::vector<double> ones((size_t)m->nr_idle + 1, 1.0);
	const bool support_only =
		m->nr_idle == 0 ||
		kernel_values_surely_finite(&m->param, m->idle, m->idle_norm, ones.data(), m->nr_idle, t, l_test);
	const int P = m->nr_problem;
	counted_instances in;
	in.resize(support_only ? m->nr_sv : m->nr_sv + m->nr_idle, P);
	const int count = in.count;
	int a = 0, b = 0;
	for (int c = 0; c < count; c++)
	{
		const bool sv =
			b == m->nr_idle || support_only || (a < m->nr_sv && m->sv_index[a] < m->idle_index[b]);
		in.position[c] = sv ? m->sv_index[a] : m->idle_index[b];
		in.x[c] = sv ? m->sv[a] : m->idle[b];
		in.norm[c] = sv ? m->sv_norm[a] : m->idle_norm[b];
		for (int k = 0; k < P; k++)
		{
			const size_t at = (size_t)k * count + c;
			in.y[at] = sv ? side(m, k, m->sv_class[a]) : 1.0;
			if (sv)
				in.coef[at] = m->sv_coef[(size_t)k * m->nr_sv + a];
		}
		(sv ? a : b)++;
	}
	return in;
}

void predict_kernel(const kept_model *m, const feature_node *const *t, int l_test, double *value)
{
	counted_decision_values(&m->param, counted_kept_instances(m, t, l_test), t, l_test, value);
}

} // namespace

const char *kept_model_message(int status)
{
	switch (status)
	{
		case KEPT_NO_MEMORY:
			return "Error: not enough memory to train the model\n";
		case KEPT_BAD_LABEL:
			return "Error: training labels must be finite numbers (no NaN or Inf)\n";
		case KEPT_BAD_KERNEL:
			return "Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n";
		default:
			return "";
	}
}

kept_model *new_kept_model()
{
	return (kept_model *)calloc(1, sizeof(kept_model));
}

int train_kept_model(const problem *prob, const parameter *param, kept_model **out)
{
	*out = nullptr;
	for (int i = 0; i < prob->l; i++)
		if (!std::isfinite(prob->y[i]))
			return KEPT_BAD_LABEL;
	if (param->kernel_type < 0 || param->kernel_type > 3)
		return KEPT_BAD_KERNEL;

	model_ptr m(new_kept_model());
	if (!m)
		return KEPT_NO_MEMORY;
	try
	{
		m->param = *param;
		apply_gamma_default(&m->param, prob->n);
		m->lambda = prob->lambda;
		m->mu = prob->mu;
		m->theta = prob->theta;
		m->n = prob->n;
		m->l = prob->l;
		std::unique_ptr<int[]> cls(new int[(size_t)prob->l + 1]);
		find_classes(prob, m.get(), cls.get());
		train_problems(prob, m.get(), cls.get());
	}
	catch (const std::bad_alloc &)
	{
		return KEPT_NO_MEMORY;
	}
	*out = m.release();
	return KEPT_OK;
}

double kept_model_label(const kept_model *m, const double *values, long stride)
{
	if (m->nr_problem == 1)
		return values[0] >= 0 ? m->label[m->nr_class - 1] : m->label[0];
	int best = 0;
	double best_value = values[0];
	for (int k = 1; k < m->nr_problem; k++)
	{
		const double v = values[k * stride];
		if (v > best_value || (std::isnan(best_value) && !std::isnan(v)))
		{
			best = k;
			best_value = v;
		}
	}
	return m->label[best];
}

int predict_kept_model(const kept_model *m, const feature_node *const *t, int l_test,
                       double *predicted, double *value)
{
	if (l_test <= 0)
		return KEPT_OK;
	try
	{
		if (m->param.kernel_type != 0)
			predict_kernel(m, t, l_test, value);
		else
		{
			parallel_rows pool(std::min(thread_count(), l_test));
			pool.run(l_test, [&](int i, int) {
				for (int k = 0; k < m->nr_problem; k++)
					value[(size_t)k * l_test + i] = kept_linear_value(m, k, t[i]);
			});
		}
	}
	catch (const std::bad_alloc &)
	{
		return KEPT_NO_MEMORY;
	}
	for (int i = 0; i < l_test; i++)
		predicted[i] = kept_model_label(m, value + i, l_test);
	return KEPT_OK;
}

double report_accuracy(const double *predicted, const double *truth, int l)
{
	int correct = 0;
	for (int i = 0; i < l; i++)
		if (predicted[i] == truth[i])
			correct++;
	return report_accuracy_count(correct, l);
}

double report_accuracy_count(int correct, int l)
{
	const double acc = (double)correct / (double)l;
	info("Accuracy = %g%% (%d/%d)\n", acc * 100, correct, l);
	return acc;
}

void compute_kept_norms(kept_model *m)
{
	for (int s = 0; s < m->nr_sv; s++)
		m->sv_norm[s] = dot(m->sv[s], m->sv[s]);
	for (int q = 0; q < m->nr_idle; q++)
		m->idle_norm[q] = dot(m->idle[q], m->idle[q]);
}

void free_kept_model(kept_model *m)
{
	if (!m)
		return;
	free(m->label);
	free(m->w);
	free(m->sv);
	free(m->sv_space);
	free(m->sv_norm);
	free(m->sv_index);
	free(m->sv_class);
	free(m->sv_coef);
	free(m->idle);
	free(m->idle_space);
	free(m->idle_norm);
	free(m->idle_index);
	free(m->bias_w);
	free(m->prob_A);
	free(m->prob_B);
	free(m);
}
