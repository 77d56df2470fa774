// Dual coordinate descent and the training driver with prediction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QUELB_kernel.h"
#include "test_problem.h"

namespace {

parameter default_param()
{
	parameter p = parameter();
	p.degree = 3;
	p.eps = 0.1;
	p.times = 1;
	return p;
}

// A signed linear-kernel matrix, so kernel mode solves the same dual as
// linear mode.
void fill_linear_Q(test_problem &tp)
{
	const int l = tp.prob.l;
	tp.prob.Q = (double *)malloc(sizeof(double) * (l * l > 0 ? l * l : 1));
	for (int i = 0; i < l; i++)
		for (int j = 0; j < l; j++)
			tp.prob.Q[i * l + j] = tp.y[i] * tp.y[j] * dot(tp.x[i], tp.x[j]);
}

struct DualSolver : ::testing::Test
{
	std::vector<double> labels;
	std::vector<sparse_row> rows = random_rows(30, 6, 4, 11, &labels);
};

TEST_F(DualSolver, KernelModeMeetsTheToleranceWithNonNegativeVariables)
{
	test_problem tp(rows, labels, {}, {}, 6, 2.0, 0.5, 0.3);
	fill_linear_Q(tp);
	const int l = tp.prob.l;
	std::vector<double> alpha(l), beta(l);
	model m = model();
	m.alpha = alpha.data();
	m.beta = beta.data();
	const double eps = 1e-6;
	captured_output out;
	solve_cd(&tp.prob, &m, eps, 2, plain_dual_gradient);

	// Gradient of the dual at the result, and its projection.
	const double theta = tp.prob.theta;
	const double diag_alpha = (1 - theta) * ((l * 0.5) * (1 - theta)) / tp.prob.lambda;
	const double diag_beta = diag_alpha / tp.prob.mu;
	double pg_max = -INFINITY, pg_min = INFINITY;
	for (int i = 0; i < l; i++)
	{
		ASSERT_GE(alpha[i], 0);
		ASSERT_GE(beta[i], 0);
		double u = 0;
		for (int k = 0; k < l; k++)
			u += (alpha[k] - beta[k]) * tp.prob.Q[i * l + k];
		double ga = (theta - 1) + diag_alpha * alpha[i] + u;
		double gb = (theta + 1) + diag_beta * beta[i] - u;
		for (auto [value, G] : {std::pair<double, double>{alpha[i], ga}, {beta[i], gb}})
		{
			double PG = value == 0 ? std::min(G, 0.0) : G;
			pg_max = std::max(pg_max, PG);
			pg_min = std::min(pg_min, PG);
		}
	}
	EXPECT_LE(pg_max - pg_min, 2 * eps);
	EXPECT_EQ(out.str().find("WARNING"), std::string::npos);
}

TEST_F(DualSolver, LinearModeWeightsBelongToTheDualOptimum)
{
	// Both modes converge to the one optimum of the strictly convex dual, so
	// linear mode's w equals sum_i y_i (alpha_i - beta_i) x_i of kernel mode.
	test_problem tp(rows, labels, {}, {}, 6, 2.0, 0.5, 0.3);
	fill_linear_Q(tp);
	const int l = tp.prob.l;
	std::vector<double> alpha(l), beta(l), w(6, 7.0), expected(6, 0.0);
	model km = model();
	km.alpha = alpha.data();
	km.beta = beta.data();
	model lm = model();
	lm.w = w.data();
	captured_output out;
	solve_cd(&tp.prob, &km, 1e-10, 1, plain_dual_gradient);
	solve_cd(&tp.prob, &lm, 1e-10, 0, nullptr);
	for (int i = 0; i < l; i++)
		for (const feature_node *p = tp.x[i]; p->index != -1; p++)
			expected[p->index - 1] += tp.y[i] * (alpha[i] - beta[i]) * p->value;
	for (int j = 0; j < 6; j++)
		EXPECT_NEAR(w[j], expected[j], 1e-7);
}

TEST_F(DualSolver, MaximumSweepsPrintDotsAndTheWarning)
{
	test_problem tp(rows, labels, {}, {}, 6);
	std::vector<double> w(6);
	model m = model();
	m.w = w.data();
	captured_output out;
	solve_cd(&tp.prob, &m, -1.0, 0, nullptr);  // a tolerance no sweep can meet
	EXPECT_EQ(out.str(), std::string(100, '.') + "\nOptimization finished, #iter = 1000\n" +
	                         "WARNING: reaching max number of iterations! Using -s 1 may be faster!\n");
}

TEST_F(DualSolver, KernelModeNeverPrintsTheWarning)
{
	test_problem tp(rows, labels, {}, {}, 6);
	fill_linear_Q(tp);
	std::vector<double> alpha(30), beta(30);
	model m = model();
	m.alpha = alpha.data();
	m.beta = beta.data();
	captured_output out;
	solve_cd(&tp.prob, &m, -1.0, 3, plain_dual_gradient);
	EXPECT_EQ(out.str(), std::string(100, '.') + "\nOptimization finished, #iter = 1000\n");
}

TEST_F(DualSolver, NoInstancesStopsAfterOneSweep)
{
	test_problem tp({}, {}, {}, {}, 3);
	std::vector<double> w(3, 5.0);
	model m = model();
	m.w = w.data();
	captured_output out;
	solve_cd(&tp.prob, &m, 0.1, 0, nullptr);
	EXPECT_EQ(out.str(), "\nOptimization finished, #iter = 1\n");
	EXPECT_EQ(w, std::vector<double>(3, 0.0));
}

TEST_F(DualSolver, ShrinkingRestoresWithAStar)
{
	// A loose tolerance on a larger set shrinks variables at 0 and then has
	// to bring them back once the active ones converge.
	std::vector<double> many_labels;
	auto many = random_rows(400, 8, 3, 5, &many_labels);
	test_problem tp(many, many_labels, {}, {}, 8, 1.0, 1.0, 0.5);
	std::vector<double> w(8);
	model m = model();
	m.w = w.data();
	captured_output out;
	solve_cd(&tp.prob, &m, 0.01, 0, nullptr);
	EXPECT_NE(out.str().find('*'), std::string::npos) << out.str();
	EXPECT_EQ(out.str().find("WARNING"), std::string::npos);
}

// --- train -----------------------------------------------------------------

struct Train : ::testing::Test
{
	std::vector<double> labels;
	std::vector<sparse_row> rows = random_rows(40, 5, 3, 3, &labels);
};

// p with the solver and kernel, and tp's kernel matrices where a kernel
// is chosen; false when they could not be built.
bool ready(test_problem *tp, parameter *p, int solver_type, int kernel_type)
{
	p->solver_type = solver_type;
	p->kernel_type = kernel_type;
	if (!kernel_type)
		return true;
	p->gamma = 0.2;
	return build_kernel_matrices(&tp->prob, p) == KERNEL_OK;
}

TEST_F(Train, BannerPerKernelAndSolver)
{
	struct
	{
		int solver_type, kernel_type;
		const char *banner;
		bool has_w;
	} cases[] = {
		{0, 0, "Solver: Dual Coordinate Descent method\n", true},
		{1, 0, "Solver: Trust Region Newton method\n", true},
		{2, 0, "Solver: SVRG\n", true},
		{3, 0, "Solver: SVRG\n", true},
		{-1, 0, "Solver: SVRG\n", true},
		{0, 2, "Solver: Dual Coordinate Descent\n", false},
		{1, 1, "Solver: Dual Coordinate Descent\n", false},
		{2, 3, "Solver: Dual Coordinate Descent\n", false},
	};
	for (auto &c : cases)
	{
		test_problem tp(rows, labels, rows, labels, 5);
		parameter p = default_param();
		ASSERT_TRUE(ready(&tp, &p, c.solver_type, c.kernel_type));
		captured_output out;
		model_holder m(train(&tp.prob, &p));
		ASSERT_NE(m.m, nullptr);
		EXPECT_EQ(out.str().rfind(c.banner, 0), 0u) << out.str();
		EXPECT_EQ(m->w != nullptr, c.has_w);
		EXPECT_EQ(m->alpha != nullptr, !c.has_w);
		EXPECT_EQ(m->beta != nullptr, !c.has_w);
		EXPECT_GT(m->acc, 0.7) << c.banner;
	}
}

// A sink that throws at the first message that starts with failing_prefix.
struct sink_failure
{
};
const char *failing_prefix = "";
void throwing_sink(const char *s)
{
	if (std::string(s).rfind(failing_prefix, 0) == 0)
		throw sink_failure();
}

TEST_F(Train, AnExceptionFromTheSinkPassesThroughAndFreesTheModel)
{
	// Thrown before any array and after all of them; the leak checks of
	// the sanitizer build see whatever stays allocated.
	struct
	{
		int solver_type, kernel_type;
		const char *at;
	} cases[] = {
		{0, 0, "Solver"}, {0, 0, "Accuracy"}, {1, 0, "Accuracy"},
		{2, 0, "Accuracy"}, {0, 2, "Solver"}, {0, 2, "Accuracy"},
	};
	for (auto &c : cases)
	{
		test_problem tp(rows, labels, rows, labels, 5);
		parameter p = default_param();
		ASSERT_TRUE(ready(&tp, &p, c.solver_type, c.kernel_type));
		failing_prefix = c.at;
		set_print_string_function(throwing_sink);
		EXPECT_THROW(train(&tp.prob, &p), sink_failure) << c.solver_type << " " << c.at;
		set_print_string_function(nullptr);
	}
}

TEST_F(Train, AccuracyLineAndFraction)
{
	// Decision values come straight from w; 7 of the 8 test labels agree.
	test_problem tp({{{1, 1.0}}}, {1}, {{{1, 1}}, {{1, 2}}, {{1, -1}}, {{1, -3}}, {}, {{1, 4}}, {{1, 5}}, {{1, 6}}},
	                {1, 1, -1, -1, 1, 1, 1, -1}, 1);
	parameter p = default_param();
	captured_output out;
	model_holder m(train(&tp.prob, &p));
	EXPECT_EQ(m->acc, 0.875);
	EXPECT_NE(out.str().find("Accuracy = 87.5% (7/8)\n"), std::string::npos) << out.str();
	EXPECT_EQ(m->pre[4], 1);  // a decision value of 0 predicts +1
}

TEST_F(Train, NoTestInstancesGiveNaN)
{
	test_problem tp(rows, labels, {}, {}, 5);
	parameter p = default_param();
	captured_output out;
	model_holder m(train(&tp.prob, &p));
	EXPECT_TRUE(std::isnan(m->acc));
	char expected[64];
	snprintf(expected, sizeof expected, "Accuracy = %g%% (0/0)\n", 0.0 / 0.0 * 100);
	EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
#if defined(__GLIBC__) && defined(__x86_64__)
	EXPECT_NE(out.str().find("Accuracy = -nan% (0/0)\n"), std::string::npos);
#endif
}

TEST_F(Train, LabelsOtherThanPlusMinusOneNeverCount)
{
	test_problem tp(rows, labels, rows, std::vector<double>(rows.size(), 0.0), 5);
	parameter p = default_param();
	captured_output out;
	model_holder m(train(&tp.prob, &p));
	EXPECT_EQ(m->acc, 0.0);
}

TEST_F(Train, NoTrainingInstancesPredictPlusOne)
{
	for (int kernel_type : {0, 2})
	{
		test_problem tp({}, {}, rows, labels, 5);
		parameter p = default_param();
		p.kernel_type = kernel_type;
		if (kernel_type)
		{
			ASSERT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_OK);
		}
		captured_output out;
		model_holder m(train(&tp.prob, &p));
		for (int i = 0; i < tp.prob.l_test; i++)
		{
			EXPECT_EQ(m->pre_value[i], 0.0);
			EXPECT_EQ(m->pre[i], 1);
		}
	}
}

TEST_F(Train, TestFeaturesUnknownToTrainingCarryNoWeight)
{
	// The test row's index 9 lies beyond the one training feature.
	test_problem with({{{1, 1.0}}}, {1}, {{{1, 2}, {9, 100}}}, {1}, 1);
	test_problem without({{{1, 1.0}}}, {1}, {{{1, 2}}}, {1}, 1);
	parameter p = default_param();
	captured_output out;
	model_holder a(train(&with.prob, &p));
	model_holder b(train(&without.prob, &p));
	EXPECT_TRUE(same_bits(a->pre_value[0], b->pre_value[0]));
}

} // namespace

namespace {

TEST(Messages, LongMessagesReachTheSinkWhole)
{
	// Longer than any formatting buffer: formatted whole, in one sink call.
	for (size_t length : {size_t(BUFSIZ - 1), size_t(BUFSIZ), size_t(3 * BUFSIZ + 7)})
	{
		const std::string text(length, 'x');
		captured_output out;
		info("<%s|%d>", text.c_str(), 42);
		EXPECT_EQ(out.str(), "<" + text + "|42>") << length;
	}
}

TEST(Messages, NullSinkSelectsStandardOutput)
{
	set_print_string_function(nullptr);
	testing::internal::CaptureStdout();
	info("100%% done%s", ".");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "100% done.");
}

} // namespace
