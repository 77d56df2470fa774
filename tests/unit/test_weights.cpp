// Instance weights in the three solvers, held to their definitions: weight
// 1 is no weight, bit for bit; an integer weight c is the instance repeated
// c times (0: dropped), with lambda scaled so that C1 = lambda / ((1 -
// theta)^2 l) stays the same; the trust region's gradient and Hessian
// product are those of its weighted objective; the weighted products give
// the same bits on any number of threads.  And the option words and checks
// that make the weights.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QUELB.h"
#include "instance_weights.h"
#include "kept_model.h"
#include "primal_objective.h"
#include "test_problem.h"

namespace {

// A source of the visiting orders that starts over for every run.
unsigned random_state;
// Linear congruential generator: unsigned arithmetic wraps, and the shift drops the low bit, so
// the result fits a non-negative int. With a 32-bit unsigned, state 7 becomes 3429651764 and the
// call returns 1714825882.
int next_random()
{
	random_state = random_state * 1103515245u + 12345u;
	return (int)((random_state >> 1) & 0x7FFFFFFF);
}

void quiet(const char *) {}

struct solver_case
{
	const char *name;
	int solver_type;
	// 0 makes train_on return w, with one entry per feature; another value makes it return one
	// coefficient per instance.
	int kernel_type;
	bool row_store;  // a kernel's rows from the store instead of the dense Q
	// Relative to the largest coefficient of the repeated run, so 1e-3 on a largest value of 2
	// allows a difference of 2e-3.
	double tolerance;  // of the repeated-instance comparison
};

const solver_case solvers[] = {
	{"dual, linear", 0, 0, false, 1e-5},
	{"dual, RBF kernel", 0, 2, false, 1e-5},
	{"dual, RBF kernel from the row store", 0, 2, true, 1e-5},
	{"trust region", 1, 0, false, 1e-6},
	{"SVRG", 2, 0, false, 1e-3},
};

// The trained coefficients: w, or alpha - beta with a kernel.
std::vector<double> train_on(test_problem &tp, const solver_case &s, double eps)
{
	parameter param = parameter();
	param.solver_type = s.solver_type;
	param.kernel_type = s.kernel_type;
	param.degree = 3;
	param.gamma = 0.5;
	param.eps = eps;
	param.times = 1;
	// The same problem is trained more than once, so matrices left by an earlier run go first.
	// Freeing null does nothing, and the null pointers keep a second call from freeing twice. For
	// a row_store case Q stays null during training.
	free(tp.prob.Q);
	free(tp.prob.Q_test);
	tp.prob.Q = tp.prob.Q_test = nullptr;
	if (s.kernel_type != 0 && !s.row_store)
	{
		EXPECT_EQ(build_kernel_matrices(&tp.prob, &param, 1), KERNEL_OK);
	}
	// Restarting the state gives each run the same visiting order; without this, two runs could
	// differ in their bits for reasons unrelated to the weights.
	random_state = 7;
	set_random_source(next_random);
	set_print_string_function(quiet);
	model_holder m(train_without_prediction(&tp.prob, &param));
	set_print_string_function(nullptr);
	set_random_source(nullptr);
	std::vector<double> out;
	if (s.kernel_type == 0)
		out.assign(m->w, m->w + tp.prob.n);
	else
		for (int i = 0; i < tp.prob.l; i++)
			out.push_back(m->alpha[i] - m->beta[i]);
	return out;
}

// Stricter than == on the elements: 0.0 and -0.0 differ here, and a NaN equals itself if its bits
// match. The size test comes first so that memcmp cannot read past the shorter vector.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
	return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const int N = 6;

std::vector<sparse_row> rows_and_labels(std::vector<double> *labels)
{
	return random_rows(40, N, 4, 5, labels);
}

// The coarse eps of 0.01 is enough, because both runs should take identical steps and so stop at
// the same point, converged or not.
TEST(InstanceWeights, WeightOneIsNoWeightBitForBit)
{
	for (const solver_case &s : solvers)
	{
		SCOPED_TRACE(s.name);
		std::vector<double> y;
		const std::vector<sparse_row> rows = rows_and_labels(&y);
		test_problem tp(rows, y, {}, {}, N, 4, 0.5, 0.3);
		const std::vector<double> plain = train_on(tp, s, 0.01);
		const std::vector<double> ones(rows.size(), 1.0);
		tp.prob.weights = ones.data();
		EXPECT_TRUE(same_bits(train_on(tp, s, 0.01), plain));
	}
}

// Weight c on an instance against c copies of it (none for 0), lambda
// scaled by the ratio of the two counts.  With a kernel, an instance's
// coefficient is the sum of its copies' coefficients.
TEST(InstanceWeights, IntegerWeightIsTheInstanceRepeated)
{
	const struct
	{
		const char *name;
		// Five weights over 40 rows make eight full cycles of sum 7, so 56 copies; the pattern 1,
		// 1, 0 leaves 27.
		std::vector<int> weights;  // cycled over the instances
	} patterns[] = {
		{"weights 0 to 3", {2, 0, 1, 3, 1}},
		{"some dropped", {1, 1, 0}},
	};
	for (const solver_case &s : solvers)
		for (const auto &pattern : patterns)
		{
			SCOPED_TRACE(std::string(s.name) + ", " + pattern.name);
			std::vector<double> y;
			const std::vector<sparse_row> rows = rows_and_labels(&y);
			std::vector<double> c;
			std::vector<sparse_row> repeated;
			std::vector<double> repeated_y;
			for (size_t i = 0; i < rows.size(); i++)
			{
				c.push_back(pattern.weights[i % pattern.weights.size()]);
				for (int k = 0; k < c.back(); k++)
				{
					repeated.push_back(rows[i]);
					repeated_y.push_back(y[i]);
				}
			}
			const double lambda = 4;
			test_problem weighted(rows, y, {}, {}, N, lambda, 0.5, 0.3);
			weighted.prob.weights = c.data();
			// With 56 copies of 40 rows lambda becomes 4 * 56 / 40 = 5.6, and 5.6 / 56 equals 4 /
			// 40, which keeps C1 unchanged.
			test_problem copies(repeated, repeated_y, {}, {}, N,
			                    lambda * (double)repeated.size() / (double)rows.size(), 0.5, 0.3);
			// The two problems differ in size and take different paths, so they agree only close
			// to the optimum; hence an eps far below the 0.01 of the bitwise test.
			const double eps = s.solver_type == 0 ? 1e-7 : 1e-9;
			const std::vector<double> got = train_on(weighted, s, eps);
			std::vector<double> want = train_on(copies, s, eps);
			if (s.kernel_type != 0)
			{
				std::vector<double> summed;
				// Walks the copies in the order they were pushed. For weights 2, 0, 1 instance 0
				// takes want[0] + want[1], instance 1 takes nothing and instance 2 takes want[2].
				size_t at = 0;
				for (size_t i = 0; i < rows.size(); i++)
				{
					double sum = 0;
					for (int k = 0; k < c[i]; k++)
						sum += want[at++];
					summed.push_back(sum);
					if (c[i] == 0)
					{
						// Exact zero, not merely within the tolerance: a dropped instance must
						// leave no trace in the model.
						EXPECT_EQ(got[i], 0.0) << "instance " << i << " of weight 0";
					}
				}
				want = summed;
			}
			ASSERT_EQ(got.size(), want.size());
			double scale = 0;
			for (double v : want)
				scale = std::max(scale, std::fabs(v));
			ASSERT_GT(scale, 0.05) << "a model of zeros tells nothing";
			for (size_t j = 0; j < got.size(); j++)
				EXPECT_NEAR(got[j], want[j], s.tolerance * scale) << "coefficient " << j;
		}
}

// A weighted problem whose margins lie on both sides of the band.
struct weighted_objective
{
	// Members are constructed in declaration order, so y has to stand before tp, whose initializer
	// writes the labels through its address.
	std::vector<double> y, c;
	test_problem tp;
	explicit weighted_objective(int l) : tp(random_rows(l, N, 4, 9, &y), y, {}, {}, N, 3, 0.7, 0.2)
	{
		// Every fourth instance gets 0, the others a value from 0.25 to 3.25: i = 1 gives 0.75, i
		// = 6 gives 3.25, i = 7 gives 0.25.
		for (int i = 0; i < l; i++)
			c.push_back(i % 4 == 0 ? 0.0 : 0.25 + 0.5 * (i % 7));
		// Taken after the last push_back, since growth could move the storage. The problem points
		// into this object's c, so a copy of the object would still refer to the original's
		// weights.
		tp.prob.weights = c.data();
	}
};

TEST(InstanceWeights, TrustRegionDerivativesOfTheWeightedObjective)
{
	weighted_objective o(60);
	QUELB_fun f(&o.tp.prob, 1);
	std::vector<double> w = {0.8, -1.3, 0.4, 2.1, -0.6, 1.7};
	const std::vector<double> s = {0.3, 0.9, -0.5, 0.2, -1.1, 0.4};
	// The value is computed at w before the gradient and the Hessian product are asked for; the
	// probe below keeps the same order at each point.
	f.fun(w.data());
	std::vector<double> g(N), Hs(N);
	f.grad(w.data(), g.data());
	f.Hv(const_cast<double *>(s.data()), Hs.data());
	// Both sides of the band must contribute, or the comparisons below could pass with one side's
	// terms untested.
	ASSERT_GT(f.lower_count, 0);
	ASSERT_GT(f.upper_count, 0);

	const double h = 1e-6;
	// A second object takes the evaluations at the shifted points, so f stays at w.
	QUELB_fun probe(&o.tp.prob, 1);
	for (int j = 0; j < N; j++)
	{
		std::vector<double> up = w, down = w;
		up[j] += h;
		down[j] -= h;
		// The central difference cancels the error term linear in h, which a one-sided difference
		// would keep.
		const double fd = (probe.fun(up.data()) - probe.fun(down.data())) / (2 * h);
		// The allowance is 1e-5 absolute for entries up to 1 in size and relative above that.
		EXPECT_NEAR(g[j], fd, 1e-5 * std::max(1.0, std::fabs(fd))) << "gradient entry " << j;
	}
	// Hs against the change of the gradient along s (no margin crosses a
	// band edge over so short a step).
	std::vector<double> up(N), down(N), g_up(N), g_down(N);
	for (int j = 0; j < N; j++)
	{
		up[j] = w[j] + h * s[j];
		down[j] = w[j] - h * s[j];
	}
	probe.fun(up.data());
	probe.grad(up.data(), g_up.data());
	probe.fun(down.data());
	probe.grad(down.data(), g_down.data());
	for (int j = 0; j < N; j++)
	{
		const double fd = (g_up[j] - g_down[j]) / (2 * h);
		EXPECT_NEAR(Hs[j], fd, 1e-5 * std::max(1.0, std::fabs(fd))) << "Hessian product entry " << j;
	}
}

TEST(InstanceWeights, WeightedTrustRegionSameBitsOnAnyThreads)
{
	weighted_objective o(3000);
	parameter param = parameter();
	param.eps = 1e-6;
	std::vector<double> one_thread;
	const struct
	{
		int threads;
		bool transpose;
	} runs[] = {{1, false}, {2, false}, {3, true}, {8, true}};
	set_print_string_function(quiet);
	for (const auto &r : runs)
	{
		SCOPED_TRACE(std::to_string(r.threads) + " threads");
		QUELB_fun f(&o.tp.prob, r.threads);
		f.threaded_transpose = r.transpose;
		// Each run starts from zeros; a start from the previous solution would hide differences
		// between thread counts.
		std::vector<double> w(N);
		run_trust_region(&f, &o.tp.prob, &param, w.data());
		// The first run, with one thread, becomes the reference for the others.
		if (one_thread.empty())
			one_thread = w;
		else
			EXPECT_TRUE(same_bits(w, one_thread));
	}
	set_print_string_function(nullptr);
}

// One-vs-rest: an instance weighs the same in every binary problem.
TEST(InstanceWeights, EveryBinaryProblemOfAKeptModelWeighsTheInstances)
{
	std::vector<double> unused;
	const std::vector<sparse_row> rows = random_rows(30, N, 4, 11, &unused);
	std::vector<double> y, c, repeated_y;
	std::vector<sparse_row> repeated;
	for (size_t i = 0; i < rows.size(); i++)
	{
		y.push_back((double)(i % 3));
		// Weights alternate 1 and 2, so 30 rows become 45 copies and lambda goes from 2 to 3. As
		// no weight is 0, the labels first appear in the same order in both problems, and the
		// binary problems line up.
		c.push_back(1 + i % 2);
		for (int k = 0; k < c.back(); k++)
		{
			repeated.push_back(rows[i]);
			repeated_y.push_back(y.back());
		}
	}
	test_problem weighted(rows, y, {}, {}, N, 2, 0.5, 0.3);
	weighted.prob.weights = c.data();
	test_problem copies(repeated, repeated_y, {}, {}, N, 2.0 * repeated.size() / rows.size(), 0.5, 0.3);
	parameter param = parameter();
	param.solver_type = 1;
	param.eps = 1e-9;
	kept_model *a = nullptr, *b = nullptr;
	set_print_string_function(quiet);
	ASSERT_EQ(train_kept_model(&weighted.prob, &param, &a), KEPT_OK);
	ASSERT_EQ(train_kept_model(&copies.prob, &param, &b), KEPT_OK);
	set_print_string_function(nullptr);
	ASSERT_EQ(a->nr_problem, 3);
	// The three weight vectors lie one after another, N entries each.
	for (int j = 0; j < 3 * N; j++)
		EXPECT_NEAR(a->w[j], b->w[j], 1e-6) << "weight " << j;
	free_kept_model(a);
	free_kept_model(b);
}

// ---------------------------------------------------------------------------
// The option words and the checks

std::string warnings;
void keep_warning(const char *text)
{
	warnings += text;
}
const message_sink warning_sink = {quiet, keep_warning};

// A repeated label keeps one entry with the last weight, +1 reads as label 1, and pairs after a
// word that is no option or option value stay in the text. An empty return string means success.
TEST(ClassWeightWords, TakenOutOfTheOptionText)
{
	const struct
	{
		const char *text, *rest;
		std::vector<class_weight> weights;
	} cases[] = {
		{"-s 1 -w1 5 -w-1 0.5 -q", "-s 1 -q", {{1, 5}, {-1, 0.5}}},
		{"-w2 1 -w2 3", "", {{2, 3}}},
		{"-q -w+1 0 -e 0.01", "-q -e 0.01", {{1, 0}}},
		{"-e -w1 2", "-e -w1 2", {}},  // -w1 is the value of -e
		{"-s 1 file -w1 2", "-s 1 file -w1 2", {}},
		{"-w0.5 2.5e0", "", {{0.5, 2.5}}},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.text);
		std::string rest;
		std::vector<class_weight> got;
		EXPECT_EQ(take_class_weights(c.text, &rest, &got), "");
		EXPECT_EQ(rest, c.rest);
		ASSERT_EQ(got.size(), c.weights.size());
		for (size_t k = 0; k < got.size(); k++)
		{
			EXPECT_EQ(got[k].label, c.weights[k].label);
			EXPECT_EQ(got[k].weight, c.weights[k].weight);
		}
	}
}

// The whole word has to be a number, so 2x is refused, and infinity is refused as label and as
// weight alike.
TEST(ClassWeightWords, RefusedPairs)
{
	const struct
	{
		const char *text, *message;
	} cases[] = {
		{"-w1", "Error: option -w1 needs a weight"},
		{"-w 2", "Error: -w needs a finite label after -w, as in -w1 or -w-1"},
		{"-wx 2", "Error: -wx needs a finite label after -w, as in -w1 or -w-1"},
		{"-winf 2", "Error: -winf needs a finite label after -w, as in -w1 or -w-1"},
		{"-w1 -3", "Error: the weight of -w1 must be a finite number of at least 0, not '-3'"},
		{"-w1 nan", "Error: the weight of -w1 must be a finite number of at least 0, not 'nan'"},
		{"-w1 inf", "Error: the weight of -w1 must be a finite number of at least 0, not 'inf'"},
		{"-w1 2x", "Error: the weight of -w1 must be a finite number of at least 0, not '2x'"},
	};
	for (const auto &c : cases)
	{
		std::string rest;
		std::vector<class_weight> got;
		EXPECT_EQ(take_class_weights(c.text, &rest, &got), c.message) << c.text;
	}
}

// The count is compared before the values, and positions in the messages start at 1: the bad entry
// at index 1 is reported as weight 2. Zero is accepted.
TEST(InstanceWeightChecks, RefusedWeights)
{
	const double nan = std::nan(""), inf = INFINITY;
	const struct
	{
		std::vector<double> weights;
		int l;
		const char *message;
	} cases[] = {
		{{1, 2}, 3, "Error: give one instance weight per training instance (2 for 3 instances)"},
		{{1, -0.5, 2}, 3, "Error: instance weights must be finite numbers of at least 0 (weight 2 is -0.5)"},
		{{nan, 1}, 2, "Error: instance weights must be finite numbers of at least 0 (weight 1 is nan)"},
		{{1, inf}, 2, "Error: instance weights must be finite numbers of at least 0 (weight 2 is inf)"},
		{{0, 1, 0.5}, 3, ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(instance_weight_refusal(c.weights.data(), c.weights.size(), c.l), c.message);
}

// An instance's weight is its own times that of its class, or times 1 if its label has none: 4 * 5
// = 20 for the fourth, 2 for label -1. Label -0.0 matches class 0, giving 3 * 0.5 = 1.5.
TEST(InstanceWeightChecks, ClassTimesInstanceWeight)
{
	const std::vector<double> y = {1, -1, 3, 1, -0.0};
	const std::vector<double> own = {1, 2, 0.5, 4, 3};
	const std::vector<class_weight> classes = {{1, 5}, {0, 0.5}, {7, 2}};
	// The string is shared by the file and only grows, so it is emptied before a call whose
	// warnings are compared.
	warnings.clear();
	const std::vector<double> got = combine_weights(y.data(), 5, classes, own.data(), warning_sink);
	EXPECT_EQ(got, (std::vector<double>{5, 2, 0.5, 20, 1.5}));
	EXPECT_EQ(warnings, "Warning: no training instance has the label 7 of a -w option; its weight is not used\n");

	warnings.clear();
	// Without instance weights each instance counts as 1, so the class weights come through alone.
	EXPECT_EQ(combine_weights(y.data(), 5, classes, nullptr, warning_sink), (std::vector<double>{5, 1, 1, 5, 0.5}));
	EXPECT_TRUE(combine_weights(y.data(), 5, {}, nullptr, warning_sink).empty()) << "no weights: unweighted";
}

} // namespace
