// Results of successful calls: which slots a model fills and with what
// shapes, the accuracy as a fraction, fewer requested results, and calls
// that do not influence each other.
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "gateway_support.h"
#include "host_faults.h"

namespace {

namespace hs = hoststub;
using fixture::cols;
using fixture::rows;
using fixture::values;

// Runs the gateway on small valid inputs and checks the shape and content of what comes back,
// using the slot numbers below as indices into the results. A table of option strings covers
// linear and kernel models: linear ones fill W and leave ALPHA and BETA 0-by-0, kernel ones do the
// reverse. Single tests then cover accuracy, an empty test set, fewer requested results and
// repeated calls. The last two make the host fail while it creates a result. Faults are switched
// off after the call they are meant for, and runs that are compared restart rand() from the same
// seed.
enum slot
{
	ACC,
	PRE,
	PRE_VALUE,
	ALPHA,
	BETA,
	W
};

struct model_case
{
	const char *name;
	const char *options;
	// Decides which slots must be filled: the dual columns if true, the weight column if false.
	bool kernel;
	// Start of the console text. It includes the line end, since the linear dual banner is the
	// kernel banner plus the word "method".
	const char *banner;
};

std::ostream &operator<<(std::ostream &os, const model_case &c)
{
	return os << c.name;
}

// The primal solver case passes kernel type 9, which would be refused if it were used; success
// shows that solver 1 disregards it.
const model_case model_cases[] = {
	{"LinearDual", "", false, "Solver: Dual Coordinate Descent method\n"},
	{"TrustRegion", "-s 1", false, "Solver: Trust Region Newton method\n"},
	{"Svrg", "-s 2", false, "Solver: SVRG\n"},
	{"PrimalSolverIgnoresKernel", "-s 1 -k 9", false, "Solver: Trust Region Newton method\n"},
	{"Polynomial", "-k 1", true, "Solver: Dual Coordinate Descent\n"},
	{"Rbf", "-k 2", true, "Solver: Dual Coordinate Descent\n"},
	{"Sigmoid", "-k 3 -c 0.1", true, "Solver: Dual Coordinate Descent\n"},
};

class ModelResults : public ::testing::TestWithParam<model_case>
{
};

TEST_P(ModelResults, FillSlotsAsColumns)
{
	const model_case &c = GetParam();
	fixture::call_inputs in = fixture::small_set(c.options);
	hs::clear_console();
	hs::results r = hs::call(6, in.pointers());
	// Ends the test on a wrong size, because the slots are indexed from here on.
	ASSERT_EQ(r.size(), 6u);

	const std::string printed = hs::console();
	// Only the beginning is compared, as training may print more after the banner.
	EXPECT_EQ(printed.compare(0, std::string(c.banner).size(), c.banner), 0) << printed;

	EXPECT_EQ(rows(r[ACC]), 1u);
	EXPECT_EQ(cols(r[ACC]), 1u);
	for (slot s : {PRE, PRE_VALUE})
	{
		EXPECT_EQ(rows(r[s]), (size_t)fixture::TESTING);
		EXPECT_EQ(cols(r[s]), 1u);
	}
	const size_t dual_rows = c.kernel ? fixture::TRAINING : 0;
	const size_t dual_cols = c.kernel ? 1 : 0;
	for (slot s : {ALPHA, BETA})
	{
		EXPECT_EQ(rows(r[s]), dual_rows);
		EXPECT_EQ(cols(r[s]), dual_cols);
	}
	EXPECT_EQ(rows(r[W]), c.kernel ? 0u : (size_t)fixture::FEATURES);
	EXPECT_EQ(cols(r[W]), c.kernel ? 0u : 1u);

	// Labels follow the decision values, and acc is the fraction right.
	const std::vector<double> pre = values(r[PRE]);
	const std::vector<double> pre_value = values(r[PRE_VALUE]);
	// Must equal the test labels of the small set, or the recomputed accuracy is wrong.
	const std::vector<double> y_test = {1, -1, 1, -1};
	int correct = 0;
	for (int i = 0; i < fixture::TESTING; i++)
	{
		// A decision value of exactly 0 counts as label 1.
		EXPECT_EQ(pre[i], pre_value[i] >= 0 ? 1.0 : -1.0);
		correct += pre[i] == y_test[i];
	}
	// The cast avoids integer division, which would turn 3/4 into 0. Exact comparison works
	// because quarters have exact binary forms.
	EXPECT_EQ(values(r[ACC])[0], (double)correct / fixture::TESTING);
}

INSTANTIATE_TEST_SUITE_P(Gateway, ModelResults, ::testing::ValuesIn(model_cases),
                         [](const ::testing::TestParamInfo<model_case> &info) { return info.param.name; });

TEST(Results, AccuracyIsAFractionWhileTheLineShowsPercent)
{
	// No quiet option here, since the accuracy line is part of the check.
	fixture::call_inputs in = fixture::small_set(nullptr);
	in[2] = hs::dense(4, 1, {1, -1, 1, 1});  // the last test label is wrong
	hs::clear_console();
	hs::results r = hs::call(1, in.pointers());
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(values(r[ACC])[0], 0.75);
	EXPECT_NE(hs::console().find("Accuracy = 75% (3/4)\n"), std::string::npos) << hs::console();
}

TEST(Results, NoTestInstances)
{
	fixture::call_inputs in = fixture::small_set("-q");
	// Zero labels as a column, matching the zero columns of the matrix below; a matrix without
	// columns still needs its one column start, 0.
	in[2] = hs::dense(0, 1);
	in[3] = hs::sparse(fixture::FEATURES, 0, {0}, {}, {});
	hs::results r = hs::call(6, in.pointers());
	for (slot s : {PRE, PRE_VALUE})
	{
		// Empty, but with one column, which sets it apart from the 0-by-0 array of a refused call.
		EXPECT_EQ(rows(r[s]), 0u);
		EXPECT_EQ(cols(r[s]), 1u);
	}
	// With no instances the fraction is 0/0. NaN never compares equal, so it needs isnan.
	EXPECT_TRUE(std::isnan(values(r[ACC])[0]));
	EXPECT_EQ(rows(r[W]), (size_t)fixture::FEATURES);
}

TEST(Results, TestMatrixWithMoreRowsThanTraining)
{
	// The matrix below is listed column by column, three values each, so the 9 closing each triple
	// is feature 3.
	fixture::call_inputs in = fixture::small_set("-q");
	// Feature 3 never occurs in training; it carries no weight.
	in[3] = hs::sparse_from_dense(3, 4, {0.5, 0.5, 9, -0.6, 0.2, 9, 0.7, -0.2, 9, -0.4, 0, 9});
	hs::results r = hs::call(6, in.pointers());
	EXPECT_EQ(values(r[ACC])[0], 1.0);
}

TEST(Results, FewerRequestedResultsAreTheLeadingOnes)
{
	fixture::call_inputs in = fixture::small_set("-q");
	// The solvers draw on rand(), so the seed is set again before each call; otherwise the results
	// could differ for reasons unrelated to their number.
	srand(11);
	hs::results all = hs::call(6, in.pointers());
	srand(11);
	hs::results two = hs::call(2, in.pointers());
	srand(11);
	hs::results none = hs::call(0, in.pointers());

	ASSERT_EQ(two.size(), 2u);
	EXPECT_EQ(values(two[ACC]), values(all[ACC]));
	EXPECT_EQ(values(two[PRE]), values(all[PRE]));
	ASSERT_EQ(none.size(), 1u);
	// Even with nothing requested, the one slot holds the accuracy.
	EXPECT_EQ(values(none[ACC]), values(all[ACC]));
}

TEST(Results, ConsecutiveCallsDoNotShareOptions)
{
	fixture::call_inputs kernel_quiet = fixture::small_set("-k 2 -g 4 -q");
	fixture::call_inputs plain = fixture::small_set(nullptr);

	hs::clear_console();
	hs::results first = hs::call(6, kernel_quiet.pointers());
	EXPECT_EQ(hs::console(), "");
	EXPECT_EQ(rows(first[ALPHA]), (size_t)fixture::TRAINING);

	hs::results second = hs::call(6, plain.pointers());
	// 38 characters reach to the end of "method"; a shorter comparison would also accept the
	// kernel banner. Position 0 is right without clearing because the quiet call printed nothing.
	EXPECT_EQ(hs::console().compare(0, 38, "Solver: Dual Coordinate Descent method"), 0) << hs::console();
	// An empty ALPHA shows that the kernel option of the first call did not carry over.
	EXPECT_EQ(rows(second[ALPHA]), 0u);
	EXPECT_EQ(rows(second[W]), (size_t)fixture::FEATURES);

	// The kernel call again: same shapes as the first time.
	hs::results third = hs::call(6, kernel_quiet.pointers());
	EXPECT_EQ(rows(third[ALPHA]), (size_t)fixture::TRAINING);
	EXPECT_EQ(rows(third[W]), 0u);
}

TEST(Results, QuietModeSilencesTrainingOutput)
{
	fixture::call_inputs in = fixture::small_set("-q");
	hs::clear_console();
	hs::results r = hs::call(6, in.pointers());
	EXPECT_EQ(hs::console(), "");
	// Shows that the silence comes from a call that really trained and predicted.
	EXPECT_EQ(values(r[ACC])[0], 1.0);
}

TEST(Results, HostOutOfMemoryForResults)
{
	fixture::call_inputs in = fixture::small_set("-q");
	hs::clear_console();
	// Counted from 0, so accuracy and labels have already been made when this fails, yet they too
	// must come back empty.
	host_faults::fail_nth_creation(2);  // the pre_value column
	hs::results r = hs::call(6, in.pointers());
	host_faults::fail_nth_creation(-1);
	EXPECT_EQ(hs::console(), "Error: not enough memory for the results\n");
	EXPECT_TRUE(fixture::all_empty(r));
}

// However the host says it is out of memory (a null array, std::bad_alloc,
// its own error exception), and whichever result it fails on, the call
// says so, returns six 0-by-0 results and leaves nothing behind.
TEST(Results, HostOutOfMemoryInAnyFormForAnyResult)
{
	using host_faults::failure;
	fixture::call_inputs in = fixture::small_set("-q");
	// Taken after the inputs are made, as they outlive the loop; the results of each round are
	// destroyed within it.
	const long arrays_before = hs::live_arrays();
	for (failure how : {failure::null, failure::bad_alloc, failure::host_error})
	{
		// Each of the six results fails once in each of the three ways, 18 calls in total on the
		// same inputs.
		for (long k = 0; k < 6; k++)
		{
			hs::clear_console();
			host_faults::fail_nth_creation(k, how);
			hs::results r = hs::call(6, in.pointers());
			host_faults::fail_nth_creation(-1);
			EXPECT_EQ(hs::console(), "Error: not enough memory for the results\n")
				<< "failure " << (int)how << " at result " << k + 1;
			EXPECT_TRUE(fixture::all_empty(r));
		}
	}
	EXPECT_EQ(hs::live_arrays(), arrays_before);
}

} // namespace
