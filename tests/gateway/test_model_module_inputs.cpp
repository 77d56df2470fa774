// What the model modules make of inputs QUELB takes without a word, over
// the stand-in host: complex data (refused by QUELB_train, QUELB_predict
// and QUELB_model_write, while QUELB reads the real parts), unknown
// options (named), and test features beyond the model's (one warning
// line, the predictions unchanged).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hoststub.h"
#include "model_entries.h"

namespace {

namespace hs = hoststub;

// Four instances of two features, one per column.
const std::vector<double> labels = {1, -1, 1, -1};
const std::vector<double> values = {1, 0.5, -1, 0.25, 0.75, 0, -0.5, -1};

hs::array label_array()
{
	return hs::dense(4, 1, labels);
}

hs::array instance_array()
{
	return hs::sparse_from_dense(2, 4, values);
}

hs::array parameter_array()
{
	return hs::dense(1, 3, {10, 0.5, 0.5});
}

hs::results train(const mxArray *y, const mxArray *x, const mxArray *p, const char *options = "-q")
{
	hs::array o = hs::chars(options);
	return hs::call(&QUELB_train_mexFunction, 1, {y, x, p, o.get()});
}

std::vector<uint64_t> bits(const mxArray *a)
{
	std::vector<uint64_t> b(mxGetM(a) * mxGetN(a));
	if (!b.empty())
		memcpy(b.data(), mxGetPr(a), b.size() * sizeof(uint64_t));
	return b;
}

const char *const not_real = "Error: label vector and instance matrix must be real\n";

// ---------------------------------------------------------------------------
// Complex data

struct complex_case
{
	const char *name;
	int input;  // the input given imaginary parts, counted from 0
	bool training;  // QUELB_train, else QUELB_predict
	const char *message;
};

std::ostream &operator<<(std::ostream &os, const complex_case &c)
{
	return os << c.name;
}

const complex_case complex_cases[] = {
	{"TrainingLabels", 0, true, not_real},
	{"TrainingInstances", 1, true, not_real},
	{"Parameters", 2, true, "Error: parameters must be a real vector [lambda, mu, theta]\n"},
	{"TestLabels", 0, false, not_real},
	{"TestInstances", 1, false, not_real},
};

class ComplexData : public ::testing::TestWithParam<complex_case>
{
};

// The imaginary parts are all zero where it is hardest: a host still calls
// such an array complex, and the module must not read it as real.
TEST_P(ComplexData, IsRefusedWithAMessage)
{
	const complex_case &c = GetParam();
	hs::results model = train(label_array().get(), instance_array().get(), parameter_array().get());
	ASSERT_FALSE(model.failed) << model.error;
	std::vector<hs::array> inputs;
	inputs.push_back(label_array());
	inputs.push_back(instance_array());
	inputs.push_back(parameter_array());
	for (const std::vector<double> &imaginary : {std::vector<double>{0.5, 1}, std::vector<double>{}})
	{
		inputs[c.input] = hs::complex_copy(inputs[c.input].get(), imaginary);
		const long live = hs::live_arrays();
		hs::clear_console();
		if (c.training)
		{
			hs::results r = train(inputs[0].get(), inputs[1].get(), inputs[2].get());
			EXPECT_TRUE(r.failed);
			// The host's error carries the line without "Error: " and newline.
			EXPECT_EQ(r.error + "\n", c.message + 7);
			EXPECT_EQ(hs::console(), "");
		}
		else
		{
			hs::results r = hs::call(&QUELB_predict_mexFunction, 3, {inputs[0].get(), inputs[1].get(), model[0]});
			EXPECT_EQ(hs::console(), c.message);
			for (size_t k = 0; k < r.size(); k++)
				EXPECT_EQ(mxGetM(r[k]) * mxGetN(r[k]), 0u);
		}
		EXPECT_EQ(hs::live_arrays(), live);
	}
}

INSTANTIATE_TEST_SUITE_P(Inputs, ComplexData, ::testing::ValuesIn(complex_cases),
                         [](const ::testing::TestParamInfo<complex_case> &i) { return std::string(i.param.name); });

TEST(ComplexData, AModelFieldIsRefusedByTheWriter)
{
	hs::results model = train(label_array().get(), instance_array().get(), parameter_array().get());
	ASSERT_FALSE(model.failed) << model.error;
	mxArray *m = const_cast<mxArray *>(model[0]);
	mxSetField(m, 0, "w", hs::complex_copy(mxGetField(m, 0, "w"), {1}).release());
	hs::array name = hs::chars("never_written.txt");
	hs::results r = hs::call(&QUELB_model_write_mexFunction, 0, {name.get(), model[0]});
	EXPECT_TRUE(r.failed);
	EXPECT_NE(r.error.find("model field w"), std::string::npos) << r.error;
}

// QUELB keeps its import: the real parts, with the results of the real data.
TEST(ComplexData, QuelbReadsTheRealParts)
{
	hs::array y = label_array(), x = instance_array(), p = parameter_array(), o = hs::chars("-s 1");
	hs::clear_console();
	hs::results real = hs::call(3, {y.get(), x.get(), y.get(), x.get(), p.get(), o.get()});
	const std::string text = hs::console();
	hs::array cx = hs::complex_copy(x.get(), {2, -1, 3}), cy = hs::complex_copy(y.get(), {1});
	hs::clear_console();
	hs::results complex = hs::call(3, {cy.get(), cx.get(), cy.get(), cx.get(), p.get(), o.get()});
	EXPECT_EQ(hs::console(), text);
	for (size_t k = 0; k < 3; k++)
		EXPECT_EQ(bits(complex[k]), bits(real[k])) << "result " << k;
}

// ---------------------------------------------------------------------------
// Unknown options

TEST(UnknownOption, IsNamedBeforeTheUsage)
{
	hs::results model = train(label_array().get(), instance_array().get(), parameter_array().get());
	ASSERT_FALSE(model.failed) << model.error;
	hs::array y = label_array(), x = instance_array(), p = parameter_array();
	hs::clear_console();
	hs::results r = train(y.get(), x.get(), p.get(), "-q -z 1");
	EXPECT_TRUE(r.failed);
	EXPECT_EQ(hs::console().rfind("Error: unknown option -z\nUsage: model = QUELB_train(", 0), 0u)
		<< hs::console();
	hs::array options = hs::chars("-q -x");
	hs::clear_console();
	hs::call(&QUELB_predict_mexFunction, 3, {y.get(), x.get(), model[0], options.get()});
	EXPECT_EQ(hs::console().rfind("Error: unknown option -x\nUsage: [predicted_label", 0), 0u)
		<< hs::console();
}

// ---------------------------------------------------------------------------
// Test features beyond the model's

struct features_case
{
	const char *name;
	int rows;          // of the test matrix
	int extra_index;   // a 1-based feature index stored in the last test instance, 0: none
	bool warned;
};

std::ostream &operator<<(std::ostream &os, const features_case &c)
{
	return os << c.name;
}

const features_case features_cases[] = {
	{"TheModelsFeatures", 2, 0, false},
	{"FewerFeatures", 1, 0, false},
	{"TallerMatrixWithNothingStoredBeyond", 9, 0, false},
	{"OneFeatureBeyond", 3, 3, true},
	{"FarBeyond", 40, 40, true},
};

class UnseenFeatures : public ::testing::TestWithParam<features_case>
{
};

TEST_P(UnseenFeatures, AreSaidOnceAndChangeNoPrediction)
{
	const features_case &c = GetParam();
	hs::results model = train(label_array().get(), instance_array().get(), parameter_array().get());
	ASSERT_FALSE(model.failed) << model.error;
	// The training instances, with the last one given the extra feature.
	std::vector<double> test_values((size_t)c.rows * 4, 0.0);
	for (int j = 0; j < 4; j++)
		for (int i = 0; i < c.rows && i < 2; i++)
			test_values[(size_t)j * c.rows + i] = values[(size_t)j * 2 + i];
	if (c.extra_index > 0)
		test_values[(size_t)3 * c.rows + c.extra_index - 1] = 7;
	hs::array y = label_array(), xt = hs::sparse_from_dense(c.rows, 4, test_values);
	hs::array quiet = hs::chars("-q");
	hs::clear_console();
	hs::results r = hs::call(&QUELB_predict_mexFunction, 2, {y.get(), xt.get(), model[0], quiet.get()});
	const std::string warning = "Warning: the test instances hold feature indices up to " +
	                            std::to_string(c.extra_index) +
	                            ", beyond the 2 features the model was trained on (to the model those "
	                            "features are zero)\n";
	EXPECT_EQ(hs::console(), c.warned ? warning : "");
	// A linear model has no weight there: the decision values stay.
	if (c.rows >= 2)
	{
		hs::array x = instance_array();
		hs::results plain = hs::call(&QUELB_predict_mexFunction, 2, {y.get(), x.get(), model[0], quiet.get()});
		EXPECT_EQ(bits(r[1]), bits(plain[1]));
	}
}

INSTANTIATE_TEST_SUITE_P(TestSets, UnseenFeatures, ::testing::ValuesIn(features_cases),
                         [](const ::testing::TestParamInfo<features_case> &i) { return std::string(i.param.name); });

} // namespace
