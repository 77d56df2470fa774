// QUELB_train's weights over the stand-in host: the fifth argument and the
// -w options reach the training (weights of 1 are no weights, bit for
// bit), and every refusal raises its message and leaves no host array.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hoststub.h"
#include "model_entries.h"

namespace {

namespace hs = hoststub;

// Six instances of two features, one per column.
const std::vector<double> labels = {1, -1, 1, -1, 1, -1};
// Read in pairs: the first instance is (1, 0.5), the second (-1, 0.25), and so on.
const std::vector<double> values = {1, 0.5, -1, 0.25, 0.75, 0, -0.5, -1, 0.2, 0.9, -0.3, 0.4};

// Without weights the call has four arguments, with them five; a null pointer is never passed on.
// The input arrays are released on return, so only the results stay alive.
hs::results train(const char *options, const mxArray *weights = nullptr)
{
	hs::array y = hs::dense(6, 1, labels);
	hs::array x = hs::sparse_from_dense(2, 6, values);
	hs::array p = hs::dense(1, 3, {10, 0.5, 0.5});
	hs::array o = hs::chars(options);
	std::vector<const mxArray *> in = {y.get(), x.get(), p.get(), o.get()};
	if (weights)
		in.push_back(weights);
	return hs::call(&QUELB_train_mexFunction, 1, in);
}

// Copies the vector out, so the values remain usable after the results are gone.
std::vector<double> weights_of(const hs::results &r)
{
	const mxArray *w = mxGetField(r[0], 0, "w");
	return std::vector<double>(mxGetPr(w), mxGetPr(w) + mxGetM(w) * mxGetN(w));
}

// Sizes are compared first, which keeps memcmp within both vectors. Comparing bytes rather than
// doubles also catches a zero of the other sign.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
	return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(ModelWeights, ReachTheTrainingAndOnesAreNoWeights)
{
	const hs::results plain = train("-s 1 -q");
	ASSERT_FALSE(plain.failed) << plain.error;
	hs::array ones = hs::dense(6, 1, std::vector<double>(6, 1.0));
	// A row on purpose, with 3 at the positions of label 1, so it should act just like -w1 3.
	hs::array heavy = hs::dense(1, 6, {3, 1, 3, 1, 3, 1});
	hs::array none = hs::dense(0, 0, {});
	const struct
	{
		const char *options;
		const mxArray *weights;
		// Whether the trained weights must equal those of the plain run; false entries prove that
		// the weighting has an effect at all.
		bool same;
	} cases[] = {
		{"-s 1 -q", ones.get(), true},
		{"-s 1 -q -w1 1 -w-1 1", nullptr, true},
		{"-s 1 -q", none.get(), true},
		{"-s 1 -q", heavy.get(), false},
		{"-s 1 -q -w1 3", nullptr, false},
	};
	for (const auto &c : cases)
	{
		// The options name solver 1 in each row, as in the plain run, so the weights are the only
		// difference.
		const hs::results r = train(c.options, c.weights);
		ASSERT_FALSE(r.failed) << c.options << ": " << r.error;
		EXPECT_EQ(same_bits(weights_of(r), weights_of(plain)), c.same) << c.options;
	}
	// A row vector of instance weights is the column, and -w1 3 is 3 on
	// every instance of label 1.
	EXPECT_TRUE(same_bits(weights_of(train("-s 1 -q", heavy.get())), weights_of(train("-s 1 -q -w1 3"))));
}

TEST(ModelWeights, RefusalsRaiseTheirMessageAndLeaveNothing)
{
	hs::array short_ = hs::dense(5, 1, std::vector<double>(5, 1.0));
	// The message counts from 1, so the -2 at offset 2 is reported as weight 3.
	hs::array negative = hs::dense(6, 1, {1, 1, -2, 1, 1, 1});
	hs::array sparse = hs::sparse_from_dense(6, 1, std::vector<double>(6, 1.0));
	hs::array text = hs::chars("ones");
	// The first four refuse the fifth argument: wrong length, negative, sparse, not numeric. The
	// last two refuse a -w option with its value missing or unreadable.
	const struct
	{
		const char *options;
		const mxArray *weights;
		const char *error;
	} cases[] = {
		{"-q", short_.get(), "give one instance weight per training instance (5 for 6 instances)"},
		{"-q", negative.get(), "instance weights must be finite numbers of at least 0 (weight 3 is -2)"},
		{"-q", sparse.get(), "instance weights must be a real, full vector of doubles"},
		{"-q", text.get(), "instance weights must be a real, full vector of doubles"},
		{"-q -w1", nullptr, "option -w1 needs a weight"},
		{"-w-1 x -q", nullptr, "the weight of -w-1 must be a finite number of at least 0, not 'x'"},
	};
	for (const auto &c : cases)
	{
		// Taken while the table's own arrays already exist; those made by train() are gone again
		// when it returns, so an unchanged count means that the refusal left nothing.
		const long live = hs::live_arrays();
		const hs::results r = train(c.options, c.weights);
		EXPECT_TRUE(r.failed) << c.error;
		EXPECT_EQ(r.error, c.error);
		EXPECT_EQ(hs::live_arrays(), live);
	}
}

} // namespace
