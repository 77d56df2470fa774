// The sparse dot product and the kernel stage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_problem.h"

namespace {

// Rows are given as index/value pairs in ascending index order. The values are small and exact in
// binary, so the result can be compared with ==; the first case gives 4 * 0.5 + 1 * 3 = 5.
struct dot_case
{
	const char *name;
	sparse_row a, b;
	double expected;
};

TEST(Dot, MergesOnCommonIndices)
{
	const dot_case cases[] = {
		{"common indices", {{1, 2}, {3, 4}, {5, 1}}, {{3, 0.5}, {5, 3}}, 4 * 0.5 + 1 * 3},
		{"no common index", {{1, 2}, {3, 4}}, {{2, 5}, {4, 6}}, 0},
		{"first row empty", {}, {{1, 1}}, 0},
		{"both rows empty", {}, {}, 0},
		{"longer row beyond the last common index", {{2, 3}}, {{2, 2}, {7, 9}, {8, 9}}, 6},
		{"row with itself", {{1, -2}, {4, 3}}, {{1, -2}, {4, 3}}, 13},
	};
	for (const dot_case &c : cases)
	{
		auto a = test_problem::to_nodes(c.a);
		auto b = test_problem::to_nodes(c.b);
		EXPECT_EQ(dot(a.data(), b.data()), c.expected) << c.name;
		// The swapped call makes each row in turn the one that runs out first.
		EXPECT_EQ(dot(b.data(), a.data()), c.expected) << c.name;
	}
}

TEST(Dot, StopsAtTheFirstEndMarker)
{
	// Entries stored after an end marker belong to no row.
	feature_node a[] = {{1, 2}, {-1, 0}, {2, 5}, {-1, 0}};
	feature_node b[] = {{1, 3}, {2, 7}, {-1, 0}};
	// Only index 1 counts: 2 * 3 = 6. Reading past a's first marker would also match index 2 and
	// add 5 * 7, giving 41.
	EXPECT_EQ(dot(a, b), 6);
}

// With a kernel, a zero gamma of either sign becomes 1 / n, so n = 4 gives 0.25. It stays 0 when n
// is 0, which would divide by zero, and when kernel_type is 0.
TEST(GammaDefault, ReplacesZeroOnlyWithAKernel)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct
	{
		int kernel_type;
		double gamma;
		int n;
		double expected;
	} cases[] = {
		{2, 0.0, 4, 0.25}, {2, -0.0, 4, 0.25}, {1, 0.0, 2, 0.5},  {3, 0.0, 8, 0.125},
		{2, 0.0, 0, 0.0},  {0, 0.0, 4, 0.0},   {2, 0.3, 4, 0.3},
	};
	for (auto &c : cases)
	{
		parameter p = parameter();
		p.kernel_type = c.kernel_type;
		p.gamma = c.gamma;
		apply_gamma_default(&p, c.n);
		EXPECT_EQ(p.gamma, c.expected) << c.kernel_type << " " << c.gamma << " " << c.n;
	}
	parameter p = parameter();
	p.kernel_type = 2;
	// NaN equals nothing, itself included, so this case cannot go through the table's EXPECT_EQ.
	p.gamma = nan;
	apply_gamma_default(&p, 4);
	EXPECT_TRUE(std::isnan(p.gamma));
}

// The defaults 0.5, 3 and 1 are written out as constants in the formulas of
// QIsSymmetricAndMatchesTheFormulas; change both together.
parameter kernel_param(int kernel_type, double gamma = 0.5, int degree = 3, double coef0 = 1)
{
	parameter p = parameter();
	p.kernel_type = kernel_type;
	p.gamma = gamma;
	p.degree = degree;
	p.coef0 = coef0;
	p.eps = 0.1;
	return p;
}

struct KernelMatrices : ::testing::Test
{
	// Declared before the rows because members are initialized in order, and random_rows receives
	// pointers to these vectors while the rows are being built.
	std::vector<double> labels, test_labels;
	std::vector<sparse_row> train = random_rows(40, 12, 5, 7, &labels);
	std::vector<sparse_row> test = random_rows(9, 14, 5, 8, &test_labels);
};

TEST_F(KernelMatrices, QIsSymmetricAndMatchesTheFormulas)
{
	for (int kernel_type = 1; kernel_type <= 3; kernel_type++)
	{
		train.push_back({});  // an empty row couples with every row through d = 0
		labels.push_back(-1);
		test_problem tp(train, labels, test, test_labels, 12);
		parameter p = kernel_param(kernel_type);
		// Builds Q_test as well; build_kernel_matrices may leave it null for the prediction to
		// handle.
		ASSERT_EQ(build_both_kernel_matrices(&tp.prob, &p, 1), KERNEL_OK);
		const int l = tp.prob.l;
		for (int i = 0; i < l; i++)
			for (int j = 0; j < l; j++)
			{
				ASSERT_TRUE(same_bits(tp.prob.Q[i * l + j], tp.prob.Q[j * l + i]));
				const double d = dot(tp.x[i], tp.x[j]);
				double K = kernel_type == 1 ? std::pow(d * 0.5 + 1, 3.0)
				         : kernel_type == 2 ? std::exp((d * -2.0 + (tp.x_norm[std::min(i, j)] + tp.x_norm[std::max(i, j)])) * -0.5)
				                            : std::tanh(d * 0.5 + 1);
				EXPECT_TRUE(same_bits(tp.prob.Q[i * l + j], K * (labels[i] * labels[j])))
					<< kernel_type << " " << i << " " << j;
			}
		for (int i = 0; i < tp.prob.l_test; i++)
			for (int j = 0; j < l; j++)
			{
				const double d = dot(tp.x_test[i], tp.x[j]);
				// A feature that only the test row has adds to this norm but never to d.
				const double tn = dot(tp.x_test[i], tp.x_test[i]);
				double K = kernel_type == 1 ? std::pow(d * 0.5 + 1, 3.0)
				         : kernel_type == 2 ? std::exp((d * -2.0 + (tn + tp.x_norm[j])) * -0.5)
				                            : std::tanh(d * 0.5 + 1);
				// Q_test has one row of l values per test instance and carries the training label
				// alone, while Q carries the product of both labels.
				EXPECT_TRUE(same_bits(tp.prob.Q_test[i * l + j], K * labels[j]));
			}
		EXPECT_EQ(tp.prob.Q_finite, 1);
		EXPECT_EQ(tp.prob.Q_test_finite, 1);
	}
}

TEST_F(KernelMatrices, RbfDiagonalIsExactlyOne)
{
	test_problem tp(train, labels, test, test_labels, 12);
	parameter p = kernel_param(2, 3.7);
	ASSERT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_OK);
	for (int i = 0; i < tp.prob.l; i++)
		EXPECT_EQ(tp.prob.Q[i * tp.prob.l + i], 1.0);
}

TEST_F(KernelMatrices, PolynomialDegreeZeroIsTheLabelProduct)
{
	test_problem tp(train, labels, test, test_labels, 12);
	// Anything to the power 0 is 1, even a negative or zero base, so K drops out whatever gamma
	// and coef0 are.
	parameter p = kernel_param(1, 0.5, 0, -3);
	ASSERT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_OK);
	const int l = tp.prob.l;
	for (int i = 0; i < l; i++)
		for (int j = 0; j < l; j++)
			EXPECT_EQ(tp.prob.Q[i * l + j], labels[i] * labels[j]);
}

TEST_F(KernelMatrices, SameBitsWhateverTheThreadCount)
{
	for (int kernel_type = 1; kernel_type <= 3; kernel_type++)
	{
		test_problem one(train, labels, test, test_labels, 12);
		test_problem many(train, labels, test, test_labels, 12);
		parameter p = kernel_param(kernel_type, 0.3, 2, 0.5);
		ASSERT_EQ(build_both_kernel_matrices(&one.prob, &p, 1), KERNEL_OK);
		ASSERT_EQ(build_both_kernel_matrices(&many.prob, &p, 7), KERNEL_OK);
		const size_t l = one.prob.l, lt = one.prob.l_test;
		// Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
		EXPECT_EQ(std::memcmp(one.prob.Q, many.prob.Q, l * l * sizeof(double)), 0);
		EXPECT_EQ(std::memcmp(one.prob.Q_test, many.prob.Q_test, lt * l * sizeof(double)), 0);
	}
}

TEST_F(KernelMatrices, EmptySetsAndNonFiniteValues)
{
	// No training instances: empty matrices, still allocated (the stage
	// leaves Q_test, whose values are surely finite, to the prediction).
	test_problem none({}, {}, test, test_labels, 12);
	parameter p = kernel_param(2);
	ASSERT_EQ(build_kernel_matrices(&none.prob, &p), KERNEL_OK);
	EXPECT_NE(none.prob.Q, nullptr);
	EXPECT_EQ(none.prob.Q_test, nullptr);
	ASSERT_EQ(build_test_kernel_matrix(&none.prob, &p), KERNEL_OK);
	EXPECT_NE(none.prob.Q_test, nullptr);

	// A NaN gamma makes every value NaN and is recorded as not finite.
	test_problem tp(train, labels, test, test_labels, 12);
	// With this gamma finite values cannot be assured, so the stage computes Q_test itself and
	// clears both flags.
	p.gamma = std::numeric_limits<double>::quiet_NaN();
	ASSERT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_OK);
	EXPECT_TRUE(std::isnan(tp.prob.Q[0]));
	EXPECT_EQ(tp.prob.Q_finite, 0);
	EXPECT_EQ(tp.prob.Q_test_finite, 0);
}

TEST_F(KernelMatrices, UnknownKernelTypeIsRefused)
{
	// The accepted types are 1 to 3; 0 means no kernel, and 4 and -1 lie outside the range. A
	// refusal must leave both matrix pointers null.
	for (int kernel_type : {0, 4, -1})
	{
		test_problem tp(train, labels, test, test_labels, 12);
		parameter p = kernel_param(kernel_type);
		EXPECT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_BAD_TYPE);
		EXPECT_EQ(tp.prob.Q, nullptr);
		EXPECT_EQ(tp.prob.Q_test, nullptr);
	}
}

} // namespace
