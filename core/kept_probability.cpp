// The kept model's probability estimates (kept_probability.h).
#include "kept_probability.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "QUELB_kernel.h"
#include "class_scheme.h"
#include "sigmoid_fit.h"
#include "tron.h"

namespace {

// The cross-validation's own generator (splitmix64), one state per thread.
const uint64_t fold_seed = 20131124;
thread_local uint64_t private_state = fold_seed;

uint64_t next_private()
{
	uint64_t z = (private_state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

// The solvers' draws, in 0..RAND_MAX as rand()'s.
int draw_private()
{
	return (int)((next_private() >> 33) & (uint64_t)RAND_MAX);
}

void print_nothing(const char *) {}

// While alive: the generator seeded afresh, the shuffles drawing from it
// and the core's messages silenced; both come back at the end.
class private_training
{
public:
	private_training() : random_(set_random_source(&draw_private)), print_(QUELB_print_string)
	{
		private_state = fold_seed;
		set_print_string_function(&print_nothing);
	}
	~private_training()
	{
		set_random_source(random_);
		set_print_string_function(print_);
	}
	private_training(const private_training &) = delete;
	private_training &operator=(const private_training &) = delete;

private:
	random_source random_;
	void (*print_)(const char *);
	// The folds' trust-region runs are no part of a checkpointed training.
	tron_checkpoint_scope no_checkpoint_{nullptr};
};

// Fold of each instance: per class, in a shuffled order, dealt in turn.
std::vector<int> assign_folds(const int *cls, int l, int nr_class)
{
	std::vector<int> order(l);
	for (int i = 0; i < l; i++)
		order[i] = i;
	for (int i = l - 1; i > 0; i--)
	{
		// From all 64 bits, so the folds are the same whatever RAND_MAX.
		const int j = (int)(next_private() % (uint64_t)(i + 1));
		std::swap(order[i], order[j]);
	}
	std::vector<int> fold(l), next(nr_class > 0 ? nr_class : 1, 0);
	for (int i : order)
		fold[i] = next[cls[i]]++ % probability_folds;
	return fold;
}

struct trained_deleter
{
	void operator()(model *m) const
	{
		free_and_destroy_model(m);
		free(m);
	}
};

// One fold of one problem: the sub-problem of the other folds, with the
// fold as its test set; weighted instances keep their weights.
struct fold_problem
{
	problem p = problem();
	std::vector<double> y, y_test, norm, weights;
	std::vector<feature_node *> x, x_test;
	std::vector<int> test_position;

	fold_problem(const problem *prob, const std::vector<int> &fold, int f, const double *side)
	{
		for (int i = 0; i < prob->l; i++)
			if (fold[i] == f)
			{
				x_test.push_back(prob->x[i]);
				y_test.push_back(side[i]);
				test_position.push_back(i);
			}
			else
			{
				x.push_back(prob->x[i]);
				y.push_back(side[i]);
				norm.push_back(prob->x_norm[i]);
				if (prob->weights)
					weights.push_back(prob->weights[i]);
			}
		p.l = (int)x.size();
		p.n = prob->n;
		p.l_test = (int)x_test.size();
		p.lambda = prob->lambda;
		p.mu = prob->mu;
		p.theta = prob->theta;
		p.y = y.data();
		p.y_test = y_test.data();
		p.x = x.data();
		p.x_test = x_test.data();
		p.x_norm = norm.data();
		p.weights = prob->weights ? weights.data() : nullptr;
	}
	~fold_problem()
	{
		free(p.Q);
		free(p.Q_test);
	}
	fold_problem(const fold_problem &) = delete;
	fold_problem &operator=(const fold_problem &) = delete;
};

// Trains one fold as the problem is trained and writes the decision values
// of its instances into value (by training position).
void predict_fold(const problem *prob, const parameter &param, const std::vector<int> &fold, int f,
                  const double *side, double *value)
{
	fold_problem sub(prob, fold, f, side);
	if (sub.p.l_test == 0)
		return;
	if (sub.p.l == 0)
	{
		for (int i : sub.test_position)
			value[i] = 0;
		return;
	}
	if (param.kernel_type != 0 && build_kernel_matrices(&sub.p, &param) != KERNEL_OK)
		throw std::bad_alloc();
	std::unique_ptr<model, trained_deleter> trained(train(&sub.p, &param));
	if (!trained)
		throw std::bad_alloc();
	for (int t = 0; t < sub.p.l_test; t++)
		value[sub.test_position[t]] = trained->pre_value[t];
}

struct free_deleter
{
	void operator()(double *p) const { free(p); }
};
typedef std::unique_ptr<double, free_deleter> doubles_ptr;

double *new_doubles(int count)
{
	double *p = (double *)malloc((size_t)(count > 0 ? count : 1) * sizeof(double));
	if (!p)
		throw std::bad_alloc();
	return p;
}

} // namespace

int fit_kept_probability(const problem *prob, kept_model *m)
{
	const int l = prob->l, P = m->nr_problem;
	doubles_ptr A, B;
	try
	{
		A.reset(new_doubles(P));
		B.reset(new_doubles(P));
		private_training scope;
		std::vector<int> cls(l);
		for (int i = 0; i < l; i++)
			cls[i] = class_of(m, prob->y[i]);
		const std::vector<int> fold = assign_folds(cls.data(), l, m->nr_class);
		std::vector<double> side(l), value(l);
		for (int k = 0; k < P; k++)
		{
			for (int i = 0; i < l; i++)
				side[i] = class_side(m, k, cls[i]);
			for (int f = 0; f < probability_folds; f++)
				predict_fold(prob, m->param, fold, f, side.data(), value.data());
			const sigmoid s = fit_sigmoid(value.data(), side.data(), l);
			A.get()[k] = s.A;
			B.get()[k] = s.B;
		}
	}
	catch (const std::bad_alloc &)
	{
		return KEPT_NO_MEMORY;
	}
	free(m->prob_A);
	free(m->prob_B);
	m->prob_A = A.release();
	m->prob_B = B.release();
	return KEPT_OK;
}

int train_kept_model_probability(const problem *prob, const parameter *param, bool probability, kept_model **out)
{
	const int status = train_kept_model(prob, param, out);
	if (status != KEPT_OK || !probability)
		return status;
	int fitted = KEPT_NO_MEMORY;
	try
	{
		fitted = fit_kept_probability(prob, *out);
	}
	catch (...)
	{
		// A training check that stopped the cross-validation: no model.
		free_kept_model(*out);
		*out = nullptr;
		throw;
	}
	if (fitted != KEPT_OK)
	{
		free_kept_model(*out);
		*out = nullptr;
	}
	return fitted;
}

void kept_model_probabilities(const kept_model *m, const double *value, int l_test, double *out)
{
	const int P = m->nr_problem, K = m->nr_class;
	for (int i = 0; i < l_test; i++)
	{
		if (K == 1)
		{
			out[i] = 1;
			continue;
		}
		if (P == 1)
		{
			const double p = sigmoid_probability({m->prob_A[0], m->prob_B[0]}, value[i]);
			out[i] = 1 - p;
			out[(size_t)l_test + i] = p;
			continue;
		}
		double sum = 0;
		for (int k = 0; k < P; k++)
		{
			const double p = sigmoid_probability({m->prob_A[k], m->prob_B[k]}, value[(size_t)k * l_test + i]);
			out[(size_t)k * l_test + i] = p;
			sum += p;
		}
		for (int k = 0; k < P; k++)
		{
			double &p = out[(size_t)k * l_test + i];
			// Every sigmoid underflowed to 0: no class is preferred.
			p = sum == 0 ? 1.0 / P : p / sum;
		}
	}
}

int predict_kept_probability(const kept_model *m, const feature_node *const *t, int l_test, double *predicted,
                             double *value, double *out)
{
	std::vector<double> scratch;
	try
	{
		if (!value)
		{
			scratch.resize((size_t)l_test * m->nr_problem + 1);
			value = scratch.data();
		}
	}
	catch (const std::bad_alloc &)
	{
		return KEPT_NO_MEMORY;
	}
	const int status = predict_kept_model(m, t, l_test, predicted, value);
	if (status == KEPT_OK)
		kept_model_probabilities(m, value, l_test, out);
	return status;
}
