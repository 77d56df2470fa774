// The primal objective, the SVRG solver and its shuffle draws, and the two
// primal branches of train.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QUELB_kernel.h"
#include "demo_data.h"
#include "svrg.h"
#include "test_problem.h"

namespace {

struct Objective : ::testing::Test
{
	std::vector<double> labels;
	std::vector<sparse_row> rows = random_rows(25, 4, 3, 21, &labels);
};

TEST_F(Objective, ValueAtZeroIsLambda)
{
	test_problem tp(rows, labels, {}, {}, 4, 3.5, 2.0, 0.25);
	QUELB_fun f(&tp.prob);
	std::vector<double> w(4, 0.0);
	EXPECT_NEAR(f.fun(w.data()), 3.5, 1e-12);
}

TEST_F(Objective, GradientAndHessianMatchDifferences)
{
	test_problem tp(rows, labels, {}, {}, 4, 3.5, 2.0, 0.25);
	QUELB_fun f(&tp.prob);
	std::vector<double> w = {0.7, -1.3, 2.1, 0.4}, g(4), Hs(4);
	f.fun(w.data());
	f.grad(w.data(), g.data());
	const double h = 1e-6;
	for (int j = 0; j < 4; j++)
	{
		std::vector<double> wp = w, wm = w;
		wp[j] += h;
		wm[j] -= h;
		QUELB_fun probe(&tp.prob);
		double fd = (probe.fun(wp.data()) - probe.fun(wm.data())) / (2 * h);
		EXPECT_NEAR(g[j], fd, 1e-5 * (1 + std::fabs(fd))) << j;
	}

	// H s against (g(w + h s) - g(w)) / h while the sets stay the same.
	std::vector<double> s = {0.3, 0.1, -0.2, 0.5};
	f.Hv(s.data(), Hs.data());
	std::vector<double> ws(4), gs(4);
	for (int j = 0; j < 4; j++)
		ws[j] = w[j] + h * s[j];
	QUELB_fun probe(&tp.prob);
	probe.fun(ws.data());
	probe.grad(ws.data(), gs.data());
	for (int j = 0; j < 4; j++)
		EXPECT_NEAR(Hs[j], (gs[j] - g[j]) / h, 1e-4 * (1 + std::fabs(Hs[j]))) << j;
}

TEST(ObjectiveHv, FusedPassHasTheBitsOfTwoPasses)
{
	// Dense and sparse rows, both sets filled, one set empty (theta wide
	// enough, or every margin below the band), and signed zeros in s.
	struct
	{
		int count, n, per_row;
		double theta;
		double w_scale;
	} cases[] = {
		{40, 6, 6, 0.2, 1.0}, {60, 50, 3, 0.3, 2.0}, {30, 8, 4, 0.9, 0.1}, {20, 5, 2, 0.2, 0.0},
	};
	for (auto &c : cases)
	{
		std::vector<double> labels;
		std::vector<sparse_row> rows = random_rows(c.count, c.n, c.per_row, 5 + c.n, &labels);
		test_problem tp(rows, labels, {}, {}, c.n, 3.0, 0.7, c.theta);
		std::vector<double> w(c.n), s(c.n), fused(c.n), two(c.n);
		for (int j = 0; j < c.n; j++)
		{
			w[j] = c.w_scale * ((j % 3) - 1) * (1.0 + j / 7.0);
			s[j] = j % 4 == 0 ? -0.0 : 0.3 * j - 1.1;
		}
		QUELB_fun f(&tp.prob);
		std::vector<double> g(c.n);
		f.fun(w.data());
		f.grad(w.data(), g.data());
		f.fused_hv = true;
		f.Hv(s.data(), fused.data());
		f.fused_hv = false;
		f.Hv(s.data(), two.data());
		for (int j = 0; j < c.n; j++)
			EXPECT_TRUE(same_bits(fused[j], two[j])) << c.n << " " << j;
	}
}

TEST(ObjectiveSets, MarginsOnTheBandEdgesBelongToNeitherSet)
{
	// With w = (1), the margins are 0.5 (= 1 - theta), 1.5 (= 1 + theta),
	// 0.25 (below), 2 (above) and 1 (inside).
	test_problem tp({{{1, 0.5}}, {{1, -1.5}}, {{1, 0.25}}, {{1, 2}}, {{1, 1}}}, {1, -1, 1, 1, 1}, {}, {},
	                1, 1.0, 1.0, 0.5);
	QUELB_fun f(&tp.prob);
	double w = 1, g;
	f.fun(&w);
	f.grad(&w, &g);
	ASSERT_EQ(f.lower_count, 1);
	ASSERT_EQ(f.upper_count, 1);
	EXPECT_EQ(f.lower_index[0], 2);
	EXPECT_EQ(f.upper_index[0], 3);
	EXPECT_EQ(f.lower_coef[0], ((0.25 - 1.0) + 0.5) * 1);
	EXPECT_EQ(f.upper_coef[0], ((2.0 - 1.0) - 0.5) * 1);
}

TEST(ObjectiveSets, SelectorsOtherThanOneAndTwoSelectNothing)
{
	test_problem tp({{{1, 1}}, {{2, 1}}}, {1, -1}, {}, {}, 2);
	QUELB_fun f(&tp.prob);
	std::vector<double> w(2, 0.0), g(2), out = {5, 5}, v = {1, 1};
	f.fun(w.data());
	f.grad(w.data(), g.data());
	f.subXTv(v.data(), out.data(), 3);
	EXPECT_EQ(out, std::vector<double>(2, 0.0));
	out = {5, 5};
	f.subXv(v.data(), out.data(), 0);
	EXPECT_EQ(out, std::vector<double>(2, 5.0));
}

// --- train's primal branches -------------------------------------------------

model *train_linear(test_problem &tp, int solver_type, double eps = 0.1)
{
	parameter p = parameter();
	p.solver_type = solver_type;
	p.degree = 3;
	p.eps = eps;
	p.times = 1;
	return train(&tp.prob, &p);
}

void release(model *m)
{
	free_and_destroy_model(m);
	free(m);
}

TEST_F(Objective, ParametersThatLeaveTheWeightsZero)
{
	struct
	{
		const char *name;
		double lambda, theta;
		int solver_type;
		const char *warning;  // null: no warning expected
	} cases[] = {
		{"theta above 1, trust region", 1.0, 1.5, 1, nullptr},
		{"lambda 0, trust region", 0.0, 0.2, 1, nullptr},
		{"theta above 1, SVRG", 1.0, 1.5, 2, nullptr},
		{"lambda 0, SVRG", 0.0, 0.2, 2, nullptr},
		{"theta 1, trust region", 1.0, 1.0, 1, "WARNING: f or |g| is not finite at the starting point\n"},
	};
	for (auto &c : cases)
	{
		test_problem tp(rows, labels, rows, labels, 4, c.lambda, 1.0, c.theta);
		captured_output out;
		model *m = train_linear(tp, c.solver_type);
		ASSERT_NE(m, nullptr);
		for (int j = 0; j < 4; j++)
			EXPECT_EQ(m->w[j], 0.0) << c.name;
		if (c.warning)
			EXPECT_NE(out.str().find(c.warning), std::string::npos) << c.name << out.str();
		else
			EXPECT_EQ(out.str().find("iter"), std::string::npos) << c.name << out.str();
		release(m);
	}
}

// mu 1e307 makes C2 so large that a trial point with margins above the
// band overflows: on the first 30 demo instances with the 16th scaled by 10,
// the second iteration's first trial gives f = inf (act -inf).  That is an
// ordinary rejection; the radius shrinks and the run goes on to the rules'
// own end.
TEST(PrimalBranches, TrustRegionGoesOnPastAnOverflowingTrial)
{
	demo_data::data_set d = demo_data::read(QUELB_DEMO_DATA_DIR "/breast_cancer.train", 30);
	for (auto &e : d.rows[15])
		e.second *= 10;
	test_problem tp(d.rows, d.labels, d.rows, d.labels, 30, 10, 1e307, 0.2);
	captured_output out;
	model_holder m(train_linear(tp, 1));
	ASSERT_NE(m.m, nullptr);

	const std::string &text = out.str();
	EXPECT_NE(text.find("\niter  2 act  -inf "), std::string::npos) << text;
	EXPECT_EQ(text.find("not finite"), std::string::npos) << text;
	const size_t end = text.find("WARNING: actred and prered too small\n");
	ASSERT_NE(end, std::string::npos) << text;
	const size_t last = text.rfind("\niter ", end);
	ASSERT_NE(last, std::string::npos);
	EXPECT_EQ(text.substr(last + 1, 8), "iter 25 ") << text;
	for (int j = 0; j < 30; j++)
		EXPECT_TRUE(std::isfinite(m->w[j])) << j;
}

TEST(PrimalBranches, NoTrainingInstancesWithTheTrustRegion)
{
	test_problem tp({}, {}, {{{1, 1}}}, {1}, 2);
	captured_output out;
	model *m = train_linear(tp, 1);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->w[0], 0.0);
	EXPECT_EQ(m->w[1], 0.0);
	EXPECT_NE(out.str().find("WARNING: "), std::string::npos) << out.str();
	release(m);
}

TEST_F(Objective, AllThreeSolversReachTheSameModel)
{
	test_problem tp(rows, labels, rows, labels, 4, 2.0, 0.5, 0.3);
	captured_output out;
	model *dual = train_linear(tp, 0, 1e-6);
	model *newton = train_linear(tp, 1, 1e-6);
	model *sgd = train_linear(tp, 2, 1e-6);
	for (int j = 0; j < 4; j++)
	{
		EXPECT_NEAR(newton->w[j], dual->w[j], 1e-4) << j;
		EXPECT_NEAR(sgd->w[j], dual->w[j], 1e-2) << j;
	}
	release(dual);
	release(newton);
	release(sgd);
}

// --- svrg ----------------------------------------------------------------------

TEST(Svrg, LazyStepEqualsTheExplicitFormula)
{
	const int n = 3;
	std::vector<double> w = {0.4, -0.2, 1.1};
	svrg s(n, 2.0, 0.5, 0.2, 0.1, 1e-3, 1, w.data());
	s.scale = 2.0;  // true weights w / 2
	std::vector<double> v = {0.2, -0.1, 0.55};
	const double snap[n] = {0.1, 0.3, -0.2}, grad[n] = {0.05, -0.02, 0.4};
	for (int k = 0; k < n; k++)
	{
		s.w_snapshot[k] = snap[k];
		s.dense_term[k] = snap[k] - grad[k];
	}
	feature_node x[] = {{1, 1.5}, {3, -0.5}, {-1, 0}};
	const double y = -1, step = 0.1;
	const double c = s.dloss(v[0] * 1.5 + v[2] * -0.5, y);
	const double a = s.dloss(snap[0] * 1.5 + snap[2] * -0.5, y);
	s.train_svrg_one(x, y, step);
	const double xs[n] = {1.5, 0, -0.5};
	for (int k = 0; k < n; k++)
	{
		double expected = (1 - step) * (v[k] + step * (a - c) * xs[k]) + step * s.dense_term[k];
		EXPECT_NEAR(s.w[k] / s.scale, expected, 1e-14) << k;
	}
	EXPECT_DOUBLE_EQ(s.scale, 2.0 / 0.9);
}

TEST(Svrg, RenormOnlyAboveTheThreshold)
{
	std::vector<double> w = {3.0};
	svrg s(1, 1.0, 1.0, 0.2, 0.5, 1e-3, 1, w.data());
	s.w_snapshot[0] = 0;
	s.dense_term[0] = 0;
	feature_node empty[] = {{-1, 0}};
	s.scale = 50000.0;  // one step with step 0.5 doubles it: exactly 100000
	s.train_svrg_one(empty, 1, 0.5);
	EXPECT_EQ(s.scale, 100000.0);
	EXPECT_EQ(w[0], 3.0);
	s.scale = std::nextafter(50000.0, 1e9);
	s.train_svrg_one(empty, 1, 0.5);
	EXPECT_EQ(s.scale, 1.0);
	EXPECT_DOUBLE_EQ(w[0], 3.0 / std::nextafter(100000.0, 1e9));
}

// dloss is the derivative in p of the loss at margin z = y p: 2 C1 (z - (1 - theta)) y
// below the band, 2 C2 (z - (1 + theta)) y above it, 0 on it and at its
// edges.  theta 0.25, lambda 1, mu 2: C1 = 16/9, C2 = 32/9.
TEST(Svrg, DlossIsTheLossDerivativeAndZeroOnTheBand)
{
	double w = 0;
	svrg s(1, 1.0, 2.0, 0.25, 0.1, 1e-3, 1, &w);
	const struct
	{
		double p, y, expected;
	} cases[] = {
		{0.75, 1, 0.0},   {1.25, 1, 0.0},   {-0.75, -1, 0.0}, {-1.25, -1, 0.0},  // edges
		{1.0, 1, 0.0},    {-1.1, -1, 0.0},                                        // inside
		{0.5, 1, -8.0 / 9.0},  {-0.5, -1, 8.0 / 9.0},                             // below
		{-1.0, 1, -56.0 / 9.0}, {2.0, 1, 48.0 / 9.0}, {-2.0, -1, -48.0 / 9.0},    // far below, above
		{NAN, 1, 0.0},
	};
	for (const auto &c : cases)
		EXPECT_NEAR(s.dloss(c.p, c.y), c.expected, 1e-12) << "p " << c.p << ", y " << c.y;

	// Against a central difference of the loss itself, off the edges.
	auto loss = [](double p, double y) {
		const double z = y * p, C1 = 16.0 / 9.0, C2 = 32.0 / 9.0;
		return z < 0.75 ? C1 * (z - 0.75) * (z - 0.75) : z > 1.25 ? C2 * (z - 1.25) * (z - 1.25) : 0.0;
	};
	for (double p : {-3.0, -0.3, 0.2, 1.6, 4.0})
		for (double y : {1.0, -1.0})
			EXPECT_NEAR(s.dloss(p, y), (loss(p + 1e-6, y) - loss(p - 1e-6, y)) / 2e-6, 1e-5) << p << " " << y;
}

TEST(Svrg, ZeroPassesPrintAHundredLinesThenTheWarning)
{
	std::vector<double> labels;
	auto rows = random_rows(10, 3, 2, 4, &labels);
	test_problem tp(rows, labels, {}, {}, 3);
	std::vector<double> w(3);
	svrg s(3, 1.0, 1.0, 0.2, 0.1, 1e-12, 0, w.data());
	captured_output out;
	s.train_svrg(&tp.prob);
	const std::string &text = out.str();
	int lines = 0;
	for (size_t pos = 0; (pos = text.find("iter ", pos)) != std::string::npos; pos++)
		lines++;
	EXPECT_EQ(lines, 100);
	EXPECT_NE(text.find("iter 100  |g|^2 "), std::string::npos);
	const std::string warning = "Warning: reach the maximum iteration number\n";
	EXPECT_EQ(text.substr(text.size() - warning.size()), warning);
	EXPECT_EQ(w, std::vector<double>(3, 0.0));
}

// The step sizes of the iteration lines in text.
std::vector<double> step_sizes_of(const std::string &text)
{
	std::vector<double> steps;
	const char *p = text.c_str();
	unsigned iter;
	double gn, step;
	int used;
	while (sscanf(p, "iter %u  |g|^2 %lf  step_size %lf\n%n", &iter, &gn, &step, &used) == 3)
	{
		steps.push_back(step);
		p += used;
	}
	return steps;
}

TEST(Svrg, FirstTwoIterationsUseTheInitialStepSize)
{
	std::vector<double> labels;
	auto rows = random_rows(20, 3, 2, 9, &labels);
	test_problem tp(rows, labels, {}, {}, 3);
	std::vector<double> w(3);
	svrg s(3, 1.0, 1.0, 0.2, 0.05, 1e-30, 1, w.data());
	captured_output out;
	s.train_svrg(&tp.prob);
	const std::vector<double> steps = step_sizes_of(out.str());
	ASSERT_GE(steps.size(), 3u) << out.str();
	EXPECT_EQ(steps[0], 0.05);
	EXPECT_EQ(steps[1], 0.05);
	EXPECT_NE(steps[2], 0.05);
	EXPECT_NE(out.str().find("  step_size 0.050000\n"), std::string::npos);
}

// A finite Barzilai-Borwein value is the next step size even when it is
// negative, as negative lambda makes it; only a value that is not a number
// (no passes: 0/0) keeps the step size.
TEST(Svrg, OnlyANonFiniteBarzilaiBorweinValueKeepsTheStep)
{
	auto step_sizes = [](int times) {
		std::vector<double> labels;
		auto rows = random_rows(20, 3, 2, 9, &labels);
		test_problem tp(rows, labels, {}, {}, 3, -5.0, 1.0);
		std::vector<double> w(3);
		svrg s(3, -5.0, 1.0, 0.2, 0.05, 1e-30, times, w.data());
		s.max_iter = 6;
		captured_output out;
		srand(9);
		s.train_svrg(&tp.prob);
		return step_sizes_of(out.str());
	};
	const std::vector<double> negative = step_sizes(1);
	ASSERT_EQ(negative.size(), 6u);
	EXPECT_EQ(negative[1], 0.05);
	for (int k = 2; k < 6; k++)
		EXPECT_LT(negative[k], 0.0) << k;
	EXPECT_NE(negative[3], negative[2]);

	EXPECT_EQ(step_sizes(0), std::vector<double>(6, 0.05));
}

TEST(Svrg, NothingRunsWhenTheStartMeetsTheTolerance)
{
	test_problem tp({{{1, 1}}}, {1}, {}, {}, 1, 0.0);  // lambda 0: zero gradient
	double w = 9;
	svrg s(1, 0.0, 1.0, 0.2, 0.1, 1e-3, 1, &w);
	captured_output out;
	s.train_svrg(&tp.prob);
	EXPECT_EQ(out.str(), "");
	EXPECT_EQ(w, 0.0);
}

// --- shuffle draws ---------------------------------------------------------------

struct scripted
{
	static std::vector<int> &values()
	{
		static std::vector<int> v;
		return v;
	}
	static size_t &pos()
	{
		static size_t p;
		return p;
	}
	static void load(std::vector<int> v)
	{
		values() = std::move(v);
		pos() = 0;
	}
	static int next() { return values().at(pos()++); }
};

TEST(ShuffleDraw, LinuxTakesTheRemainder)
{
	scripted::load({17, 2147483647, 0});
	EXPECT_EQ(shuffle_draw_linux(4, &scripted::next), 17 % 5);
	EXPECT_EQ(shuffle_draw_linux(9, &scripted::next), 2147483647 % 10);
	EXPECT_EQ(shuffle_draw_linux(1, &scripted::next), 0);
	EXPECT_EQ(scripted::pos(), 3u);
}

TEST(ShuffleDraw, WindowsRejectsTheBiasedTail)
{
	struct
	{
		const char *name;
		int k;
		std::vector<int> draws;
		int expected;
		size_t used;
	} cases[] = {
		// k = 5: mask 32767, 32767 / 6 = 5461, 32767 % 6 = 1, so 32766 and
		// 32767 fall in the tail and are drawn again.
		{"accepted at once", 5, {13}, 13 % 6, 1},
		{"tail redrawn", 5, {32766, 32767, 20}, 20 % 6, 3},
		{"block above 15 bits redrawn", 5, {40000, 7}, 7 % 6, 2},
		// k = 1: 32767 % 2 = 1 = k, every candidate is accepted.
		{"mask fits the range", 1, {32767}, 1, 1},
		// k = 40000 needs two blocks: r = (a << 15) | b.
		{"two blocks", 40000, {3, 5}, (int)(((3ull << 15) | 5) % 40001), 2},
	};
	for (auto &c : cases)
	{
		scripted::load(c.draws);
		EXPECT_EQ(shuffle_draw_windows(c.k, &scripted::next), c.expected) << c.name;
		EXPECT_EQ(scripted::pos(), c.used) << c.name;
	}
}

} // namespace

