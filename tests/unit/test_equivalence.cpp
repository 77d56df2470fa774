// The fast paths of the kernel stage, the kernel-mode dual solver and the
// kernel prediction against the plain computations they replace: the
// results must agree bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "QUELB_kernel.h"
#include "fast/kernel_gradient.h"
#include "fast/scatter_block.h"
#include "kernel_matrix.h"
#include "test_problem.h"
#include "thread_count.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Small deterministic generator (the solver's rand() stays untouched).
struct lcg
{
	uint64_t state;
	explicit lcg(uint64_t seed) : state(seed * 2862933555777941757ull + 3037000493ull) {}
	uint32_t next()
	{
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		return (uint32_t)(state >> 33);
	}
	int below(int n) { return (int)(next() % (uint32_t)n); }
	double unit() { return next() / 4294967296.0; }
};

// Values that stress the sum: signed zeros, subnormals, magnitudes whose
// products overflow or underflow, and ordinary ones.
double awkward_value(lcg &g)
{
	switch (g.below(10))
	{
		case 0: return 0.0;
		case 1: return -0.0;
		case 2: return 4.9e-324 * (1 + g.below(1000));
		case 3: return (g.below(2) ? 1 : -1) * 1e300 * (1 + g.unit());
		case 4: return (g.below(2) ? 1 : -1) * 1e-200 * (1 + g.unit());
		default: return g.unit() * 2 - 1;
	}
}

// A row of about `count` ascending indices drawn from `first`..`last`.
sparse_row random_row(lcg &g, int first, int last, int count, bool awkward)
{
	sparse_row r;
	const int span = last - first + 1;
	for (int k = first; k <= last; k++)
		if (g.below(span) < count)
			r.push_back({k, awkward ? awkward_value(g) : g.unit() * 2 - 1});
	return r;
}

TEST(ScatterDot, SameBitsAsTheMergeOverRandomRows)
{
	struct
	{
		const char *name;
		int a_first, a_last, b_first, b_last, per_row;
	} layouts[] = {
		{"shared indices, dense", 1, 40, 1, 40, 25},
		{"shared indices, sparse", 1, 500, 1, 500, 20},
		{"disjoint index ranges", 1, 50, 51, 100, 20},
		{"b reaches beyond a", 1, 30, 1, 90, 20},
		{"a reaches beyond b", 1, 90, 10, 30, 15},
	};
	lcg g(17);
	const int LANES = 8;
	scattered_block<LANES> block;
	ASSERT_TRUE(block.allocate(600));
	for (auto &layout : layouts)
		for (bool awkward : {false, true})
			for (int trial = 0; trial < 300; trial++)
			{
				// A block of scattered rows a (one to eight of them) against b.
				const int lanes = 1 + trial % LANES;
				std::vector<std::vector<feature_node>> a;
				for (int k = 0; k < lanes; k++)
					a.push_back(test_problem::to_nodes(
						random_row(g, layout.a_first, layout.a_last, layout.per_row, awkward)));
				auto b = test_problem::to_nodes(
					random_row(g, layout.b_first, layout.b_last, layout.per_row, awkward));
				// Only the walked row needs finite values: the scattered ones
				// may hold anything.
				if (awkward && a[0][0].index != -1 && trial % 7 == 0)
					a[0][0].value = trial % 2 ? INF : NaN;
				for (int k = 0; k < lanes; k++)
					block.load(k, a[k].data());
				double d[LANES];
				block.dots(b.data(), d);
				for (int k = 0; k < LANES; k++)
				{
					const double merged = k < lanes ? dot(a[k].data(), b.data()) : 0.0;
					ASSERT_TRUE(same_bits(merged, d[k]))
						<< layout.name << " trial " << trial << " lane " << k << ": " << merged
						<< " vs " << d[k];
					ASSERT_TRUE(same_bits(merged, block.dot(k, b.data())))
						<< layout.name << " trial " << trial << " lane " << k;
				}
				for (int k = 0; k < lanes; k++)
					block.unload(k, a[k].data());
			}
}

TEST(ScatterDot, SumOfNegativeZerosStaysPositiveZero)
{
	// Every product here is -0.0; both forms start at +0.0 and stay there.
	auto a = test_problem::to_nodes({{1, -1.0}, {2, 0.0}, {3, 1.0}});
	auto b = test_problem::to_nodes({{1, 0.0}, {2, -5.0}, {3, -0.0}, {4, -2.0}});
	scattered_block<8> block;
	ASSERT_TRUE(block.allocate(4));
	block.load(3, a.data());
	double d[8];
	block.dots(b.data(), d);
	EXPECT_TRUE(same_bits(dot(a.data(), b.data()), 0.0));
	EXPECT_TRUE(same_bits(block.dot(3, b.data()), 0.0));
	for (double v : d)
		EXPECT_TRUE(same_bits(v, 0.0));
}

// --- kernel stage ------------------------------------------------------------

parameter kernel_param(int kernel_type)
{
	parameter p = parameter();
	p.kernel_type = kernel_type;
	p.gamma = 0.05;
	p.degree = 3;
	p.coef0 = 0.5;
	p.eps = 0.1;
	return p;
}

// Training rows over features 1..n with shared indices, a few empty rows;
// test rows that also use features above n.  Labels follow a hidden linear
// rule, so that margins spread out and many dual coefficients end at zero.
struct stage_data
{
	std::vector<sparse_row> train, test;
	std::vector<double> y, y_test;
	int n = 60;

	explicit stage_data(uint64_t seed, int l = 70, int l_test = 25)
	{
		lcg g(seed);
		auto label = [](const sparse_row &r) {
			double score = 0;
			for (auto &e : r)
				score += (e.first % 3 == 0 ? 1 : -0.5) * e.second;
			return score >= 0 ? 1.0 : -1.0;
		};
		for (int i = 0; i < l; i++)
		{
			train.push_back(i % 17 == 5 ? sparse_row() : random_row(g, 1, n, 12, false));
			y.push_back(label(train.back()));
		}
		for (int i = 0; i < l_test; i++)
		{
			test.push_back(random_row(g, 1, i % 3 == 0 ? 3 * n : n, 12, false));
			y_test.push_back(label(test.back()));
		}
	}
};

// a from the plain stage, b from the fast one (with the whole Q_test).
void expect_same_matrices(const test_problem &a, const test_problem &b, const char *what)
{
	const size_t l = a.prob.l, lt = a.prob.l_test;
	EXPECT_EQ(std::memcmp(a.prob.Q, b.prob.Q, l * l * sizeof(double)), 0) << what;
	EXPECT_EQ(std::memcmp(a.prob.Q_test, b.prob.Q_test, lt * l * sizeof(double)), 0) << what;
	EXPECT_EQ(a.prob.Q_finite, b.prob.Q_finite) << what;
	EXPECT_EQ(a.prob.Q_test_finite, b.prob.Q_test_finite) << what;
}

TEST(KernelStage, ScatterGivesTheMergeBitsWhateverTheThreadCount)
{
	for (int kernel_type = 1; kernel_type <= 3; kernel_type++)
	{
		stage_data d(kernel_type);
		test_problem reference(d.train, d.y, d.test, d.y_test, d.n);
		parameter p = kernel_param(kernel_type);
		ASSERT_EQ(build_kernel_matrices_plain(&reference.prob, &p), KERNEL_OK);
		EXPECT_EQ(reference.prob.Q_finite, 1);
		// Every result stays alive, so that no build can be handed memory
		// that still holds an earlier build's values: a block that no
		// worker computed would then show.
		std::vector<std::unique_ptr<test_problem>> built;
		for (int threads : {1, 2, 3, 5, 16})
		{
			built.emplace_back(new test_problem(d.train, d.y, d.test, d.y_test, d.n));
			test_problem &tp = *built.back();
			ASSERT_EQ(build_both_kernel_matrices(&tp.prob, &p, threads), KERNEL_OK);
			expect_same_matrices(reference, tp, "finite rows");
		}
	}
}

TEST(KernelStage, RowsWithNonFiniteValuesFallBackToTheMerge)
{
	struct
	{
		const char *name;
		bool in_train;
		double value;
	} cases[] = {
		{"NaN in a training row", true, NaN},
		{"infinity in a training row", true, INF},
		{"NaN in a test row", false, NaN},
		{"-infinity in a test row", false, -INF},
	};
	auto all_finite = [](const double *a, size_t count) {
		for (size_t k = 0; k < count; k++)
			if (!std::isfinite(a[k]))
				return 0;
		return 1;
	};
	for (auto &c : cases)
	{
		stage_data d(99);
		sparse_row &r = c.in_train ? d.train[3] : d.test[4];
		ASSERT_FALSE(r.empty());
		r[r.size() / 2].second = c.value;
		for (int kernel_type : {1, 2})
		{
			parameter p = kernel_param(kernel_type);
			test_problem reference(d.train, d.y, d.test, d.y_test, d.n);
			ASSERT_EQ(build_kernel_matrices_plain(&reference.prob, &p), KERNEL_OK);
			for (int threads : {1, 4})
			{
				test_problem tp(d.train, d.y, d.test, d.y_test, d.n);
				ASSERT_EQ(build_kernel_matrices(&tp.prob, &p, threads), KERNEL_OK);
				ASSERT_NE(tp.prob.Q_test, nullptr) << c.name;  // not finite for sure: computed whole
				expect_same_matrices(reference, tp, c.name);
				const size_t l = tp.prob.l, lt = tp.prob.l_test;
				EXPECT_EQ(tp.prob.Q_finite, all_finite(tp.prob.Q, l * l)) << c.name;
				EXPECT_EQ(tp.prob.Q_test_finite, all_finite(tp.prob.Q_test, lt * l)) << c.name;
			}
		}
	}
}

// --- kernel-mode dual solver and prediction ---------------------------------

// Trains as train() does (the fast kernel stage, the fast gradient sums,
// prediction from the rows for the non-zero coefficients only) and by the
// plain computations (the plain stage, the full gradient loop, the decision
// values summed over every instance of Q_test) from the same rand() state,
// and compares everything the model holds and prints.
struct skip_case
{
	const char *name;
	int kernel_type;
	double gamma, lambda, mu, theta, eps;
	int l;
};

// The plain model: solve_cd with the full loop, then the decision values
// and the accuracy line as they are defined, over the plain Q_test.
struct plain_run
{
	std::vector<double> alpha, beta, pre, pre_value;
	double acc = 0;
	std::string text;

	plain_run(const problem &prob, const parameter &p)
		: alpha(prob.l), beta(prob.l), pre(prob.l_test), pre_value(prob.l_test)
	{
		model m = model();
		m.alpha = alpha.data();
		m.beta = beta.data();
		captured_output out;
		solve_cd(&prob, &m, p.eps, p.kernel_type, plain_dual_gradient);
		const int l = prob.l;
		int correct = 0;
		for (int i = 0; i < prob.l_test; i++)
		{
			double v = 0;
			for (int j = 0; j < l; j++)
				v = (alpha[j] - beta[j]) * prob.Q_test[(size_t)i * l + j] + v;
			pre_value[i] = v;
			pre[i] = v >= 0 ? 1 : -1;
			correct += pre[i] == prob.y_test[i];
		}
		acc = (double)correct / (double)prob.l_test;
		char line[128];
		snprintf(line, sizeof line, "Accuracy = %g%% (%d/%d)\n", acc * 100, correct, prob.l_test);
		text = "Solver: Dual Coordinate Descent\n" + out.str() + line;
	}
};

// The same bytes in the first count doubles (none to compare for 0, where
// an empty vector's data may be null).
bool same_doubles(const double *a, const double *b, size_t count)
{
	return count == 0 || std::memcmp(a, b, count * sizeof(double)) == 0;
}

void expect_same_model(const model *fast, const std::string &fast_text, const plain_run &plain,
                       size_t l, size_t lt, const char *what)
{
	EXPECT_EQ(fast_text, plain.text) << what;
	EXPECT_TRUE(same_doubles(fast->alpha, plain.alpha.data(), l)) << what;
	EXPECT_TRUE(same_doubles(fast->beta, plain.beta.data(), l)) << what;
	EXPECT_TRUE(same_doubles(fast->pre_value, plain.pre_value.data(), lt)) << what;
	EXPECT_TRUE(same_doubles(fast->pre, plain.pre.data(), lt)) << what;
	EXPECT_TRUE(same_bits(fast->acc, plain.acc)) << what;
}

TEST(ZeroCoefficients, SkippingThemChangesNoBit)
{
	const skip_case cases[] = {
		{"RBF", 2, 0.05, 100.0, 1.0, 0.3, 0.1, 150},
		{"RBF, wide band", 2, 0.05, 100.0, 1.0, 0.6, 0.01, 150},
		{"RBF, very wide band, weak upper penalty", 2, 0.05, 50.0, 0.3, 0.9, 1e-3, 150},
		{"RBF, to the sweep limit", 2, 0.05, 100.0, 1.0, 0.3, -1.0, 150},
		{"polynomial", 1, 0.3, 100.0, 1.0, 0.3, 0.1, 150},
		{"sigmoid, mostly zeros", 3, 0.3, 100.0, 1.0, 0.6, 0.1, 150},
		{"sigmoid, about half zeros", 3, 0.3, 100.0, 2.0, 0.3, 0.1, 150},
		// Large enough for the solver's copy of Q to be rebuilt by threads.
		{"RBF, large", 2, 0.05, 10000.0, 1.0, 0.8, 0.1, 2100},
		{"sigmoid, large", 3, 0.3, 100.0, 1.0, 0.6, 0.1, 2100},
	};
	for (const skip_case &c : cases)
	{
		stage_data d(1000 + c.kernel_type, c.l, 40);
		test_problem tp(d.train, d.y, d.test, d.y_test, d.n, c.lambda, c.mu, c.theta);
		test_problem reference(d.train, d.y, d.test, d.y_test, d.n, c.lambda, c.mu, c.theta);
		parameter p = kernel_param(c.kernel_type);
		p.gamma = c.gamma;
		p.eps = c.eps;
		ASSERT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_OK);
		ASSERT_EQ(tp.prob.Q_finite, 1) << c.name;
		ASSERT_EQ(tp.prob.Q_test_finite, 1) << c.name;
		ASSERT_EQ(tp.prob.Q_test, nullptr) << c.name;  // left to the prediction
		ASSERT_EQ(build_kernel_matrices_plain(&reference.prob, &p), KERNEL_OK);

		captured_output out;
		srand(12345);
		model_holder fast(train(&tp.prob, &p));
		const std::string fast_text = out.str();
		srand(12345);
		plain_run plain(reference.prob, p);
		ASSERT_TRUE(fast.m);
		const size_t l = tp.prob.l, lt = tp.prob.l_test;
		expect_same_model(fast.m, fast_text, plain, l, lt, c.name);

		// The comparison means something only when zeros and non-zeros mix.
		int zeros = 0;
		for (size_t k = 0; k < l; k++)
			zeros += fast.m->alpha[k] - fast.m->beta[k] == 0;
		EXPECT_GT(zeros, 0) << c.name;
		EXPECT_LT(zeros, (int)l) << c.name;
	}
}

TEST(DeferredTestKernel, LeftToThePredictionOnlyWhereSurelyFiniteAndSameBitsEitherWay)
{
	// Q_test is left to the prediction (values for the non-zero
	// coefficients only) exactly where the bound rules out non-finite
	// values; elsewhere the whole matrix is computed.  Either way the model
	// has the plain computation's bits, for every thread count.
	struct
	{
		const char *name;
		int kernel_type;
		double gamma, coef0;
		int degree;
		double bad_train, bad_test;  // a value put into a training / test row, 0 for none
		int l_test;
		bool deferred;
	} cases[] = {
		{"RBF", 2, 0.05, 0, 3, 0, 0, 25, true},
		{"polynomial", 1, 0.05, 0.5, 3, 0, 0, 25, true},
		{"sigmoid", 3, 0.05, 0.5, 3, 0, 0, 25, true},
		{"no test instances", 2, 0.05, 0, 3, 0, 0, 0, true},
		{"polynomial whose bound overflows", 1, 1e90, 0.5, 4, 0, 0, 25, false},
		{"polynomial of negative degree", 1, 0.05, 0, -1, 0, 0, 25, false},
		{"RBF of a large negative gamma", 2, -50, 0, 3, 0, 0, 25, false},
		{"gamma not a number", 2, NaN, 0, 3, 0, 0, 25, false},
		{"infinite coef0", 3, 0.05, INF, 3, 0, 0, 25, false},
		{"NaN in a test row", 2, 0.05, 0, 3, 0, NaN, 25, false},
		{"infinity in a training row", 3, 0.05, 0.5, 3, INF, 0, 25, false},
	};
	for (auto &c : cases)
	{
		stage_data d(300 + c.kernel_type, 90, c.l_test);
		if (c.bad_train != 0)
			d.train[3][1].second = c.bad_train;
		if (c.bad_test != 0)
			d.test[4][1].second = c.bad_test;
		parameter p = kernel_param(c.kernel_type);
		p.gamma = c.gamma;
		p.coef0 = c.coef0;
		p.degree = c.degree;
		test_problem reference(d.train, d.y, d.test, d.y_test, d.n, 100.0, 1.0, 0.3);
		ASSERT_EQ(build_kernel_matrices_plain(&reference.prob, &p), KERNEL_OK);
		srand(777);
		const plain_run plain(reference.prob, p);
		for (const char *threads : {"1", "2", "3", "8"})
		{
			const call_threads count(atoi(threads));
			test_problem tp(d.train, d.y, d.test, d.y_test, d.n, 100.0, 1.0, 0.3);
			ASSERT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_OK);
			EXPECT_EQ(tp.prob.Q_test == nullptr, c.deferred) << c.name;
			captured_output out;
			srand(777);
			model_holder fast(train(&tp.prob, &p));
			ASSERT_TRUE(fast.m) << c.name;
			expect_same_model(fast.m, out.str(), plain, tp.prob.l, tp.prob.l_test, c.name);
		}
	}
}

TEST(KernelStage, WorkersBeyondTheScratchBudgetMergeWithTheSameBits)
{
	// A feature index this high makes scatter arrays so large that only
	// some of eight workers (100,000) or none of them (600,000) get one.
	for (int high_index : {100000, 600000})
	{
		stage_data d(41, 60, 20);
		d.train[2].push_back({high_index, 0.75});
		d.test[1].push_back({high_index + 1, -0.5});
		parameter p = kernel_param(2);
		test_problem reference(d.train, d.y, d.test, d.y_test, high_index, 100.0, 1.0, 0.3);
		ASSERT_EQ(build_kernel_matrices_plain(&reference.prob, &p), KERNEL_OK);
		srand(31);
		const plain_run plain(reference.prob, p);
		for (const char *threads : {"1", "8"})
		{
			const call_threads count(atoi(threads));
			test_problem both(d.train, d.y, d.test, d.y_test, high_index, 100.0, 1.0, 0.3);
			ASSERT_EQ(build_both_kernel_matrices(&both.prob, &p, atoi(threads)), KERNEL_OK);
			expect_same_matrices(reference, both, threads);
			test_problem tp(d.train, d.y, d.test, d.y_test, high_index, 100.0, 1.0, 0.3);
			ASSERT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_OK);
			captured_output out;
			srand(31);
			model_holder fast(train(&tp.prob, &p));
			ASSERT_TRUE(fast.m);
			expect_same_model(fast.m, out.str(), plain, tp.prob.l, tp.prob.l_test, threads);
		}
	}
}

TEST(ZeroCoefficients, PredictionSkipsOnlyExactZeros)
{
	// Hand-made coefficients: exact zeros from equal alpha and beta, tiny
	// non-zero differences, and a Q_test with signed zeros and large values.
	const int l = 9, l_test = 4;
	const double alpha[l] = {0, 0.5, 0.25, 1e-300, 0, 3, 7, 0, 2};
	const double beta[l] = {0, 0.5, 0, 0, 1e-310, 3, 0, 0, 2.5};
	std::vector<double> Q_test(l_test * l);
	lcg g(5);
	for (double &q : Q_test)
		q = awkward_value(g);
	std::vector<double> y_test = {1, -1, 1, -1};
	problem prob = problem();
	prob.l = l;
	prob.l_test = l_test;
	prob.y_test = y_test.data();
	prob.Q_test = Q_test.data();
	parameter p = kernel_param(2);

	std::vector<double> results[2];
	for (int finite : {0, 1})
	{
		std::vector<double> a(alpha, alpha + l), b(beta, beta + l), pre(l_test), pre_value(l_test);
		model m = model();
		m.alpha = a.data();
		m.beta = b.data();
		m.pre = pre.data();
		m.pre_value = pre_value.data();
		prob.Q_test_finite = finite;
		captured_output out;
		predict(&prob, &p, &m);
		results[finite] = pre_value;
	}
	EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), l_test * sizeof(double)), 0);
}

} // namespace
