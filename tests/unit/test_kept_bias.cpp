// The bias of a kept linear model: training with bias b is training on the
// rows with an explicit last column of value b, bit for bit, for every
// linear solver, two classes and one-vs-rest; a kernel ignores it; a test
// feature beyond the training set never meets the bias feature; the model
// file keeps it in one optional line, so that a file without that line (an
// older one) still reads.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "double_bits.h"
#include "kept_bias.h"
#include "kept_holder.h"
#include "kept_model.h"
#include "model_file.h"
#include "restartable_source.h"
#include "test_problem.h"

namespace {

// The rows with the entry (n + 1, b) appended to each.
std::vector<sparse_row> with_column(std::vector<sparse_row> rows, int n, double b)
{
	// The rows come in by value, so the caller's set stays without the column. Index n + 1 exceeds
	// those of the training features, so appending keeps a row ascending, and an empty row becomes
	// the bias entry alone.
	for (sparse_row &r : rows)
		r.push_back({n + 1, b});
	return rows;
}

// Returns nr_problem * l_test values. The predicted labels are dropped, since the tests here
// compare only values.
std::vector<double> decision_values(const kept_model *m, const test_problem &tp)
{
	const int l_test = tp.prob.l_test;
	std::vector<double> value((size_t)m->nr_problem * l_test), label(l_test);
	EXPECT_EQ(KEPT_OK, predict_kept_model(m, tp.prob.x_test, l_test, label.data(), value.data()));
	return value;
}

void expect_same_bits(const double *a, const double *b, size_t count, const std::string &what)
{
	// Comparing bits tells 0.0 from -0.0, which == would not.
	for (size_t i = 0; i < count; i++)
		EXPECT_EQ(bits(a[i]), bits(b[i])) << what << " " << i << ": " << a[i] << " vs " << b[i];
}

// Two classes, and three for one-vs-rest, on rows of 10 features.
struct labelled_rows
{
	const char *name;
	std::vector<sparse_row> train, test;
	std::vector<double> y, y_test;
};

std::vector<labelled_rows> labelled_sets()
{
	labelled_rows two{"two classes", {}, {}, {}, {}};
	two.train = random_rows(50, 10, 4, 3, &two.y);
	two.test = random_rows(20, 10, 4, 4, &two.y_test);
	two.test.push_back({});  // only the bias feature is left
	two.y_test.push_back(1);
	// The three-class set shares its rows with the two-class one; only the training labels change,
	// to 0, 1, 2 in turn. y_test keeps the two-class labels, which does no harm because no
	// accuracy is checked here.
	labelled_rows three = two;
	three.name = "three classes";
	for (size_t i = 0; i < three.y.size(); i++)
		three.y[i] = (double)(i % 3);
	return {two, three};
}

TEST(KeptBias, EqualsTrainingOnAnExplicitColumnOfTheBias)
{
	const int n = 10;
	// Restarted before every training, so that both trainings of a pair draw the same random
	// sequence; without that their weights could differ for reasons unrelated to the bias.
	restartable source(7u);
	for (const labelled_rows &set : labelled_sets())
		for (int solver : {0, 1, 2})
			for (double b : {1.0, 0.25, 10.0})
			{
				SCOPED_TRACE(std::string(set.name) + ", solver " + std::to_string(solver) + ", bias " +
				             std::to_string(b));
				const parameter param = make_param(solver, 0);
				// The same rows twice: n features with the bias passed to the training call, and n
				// + 1 features with the bias written out as the last column of training and test
				// rows.
				test_problem plain(set.train, set.y, set.test, set.y_test, n, 2, 0.5, 0.3);
				test_problem column(with_column(set.train, n, b), set.y, with_column(set.test, n, b), set.y_test,
				                    n + 1, 2, 0.5, 0.3);
				kept_holder biased, explicit_column;
				std::string biased_text, column_text;
				{
					captured_output out;
					source.restart();
					ASSERT_EQ(KEPT_OK, train_kept_model_bias(&plain.prob, &param, b, false, &biased.m));
					biased_text = out.str();
				}
				{
					captured_output out;
					source.restart();
					ASSERT_EQ(KEPT_OK, train_kept_model(&column.prob, &param, &explicit_column.m));
					column_text = out.str();
				}
				// The solver's printed output must agree as well, not just the final weights.
				EXPECT_EQ(column_text, biased_text);
				// The bias is not counted as a feature, so n stays 10.
				ASSERT_EQ(n, biased->n);
				EXPECT_EQ(b, biased->bias);
				const int P = biased->nr_problem;
				for (int k = 0; k < P; k++)
				{
					// The explicit model stores n + 1 = 11 weights per problem, the biased one 10
					// and its bias weight apart. For k = 2 the explicit weights start at 22 with
					// the bias weight at 32, against w + 20 and bias_w[2] in the biased model.
					const double *w = explicit_column->w + (size_t)k * (n + 1);
					expect_same_bits(w, biased->w + (size_t)k * n, n, "weight");
					expect_same_bits(w + n, biased->bias_w + k, 1, "bias weight");
				}
				// The biased model predicts on rows without the column and has to add the bias
				// term itself; the explicit model finds it in its rows.
				const std::vector<double> got = decision_values(biased.m, plain);
				const std::vector<double> expected = decision_values(explicit_column.m, column);
				expect_same_bits(expected.data(), got.data(), got.size(), "decision value");
			}
}

TEST(KeptBias, NoBiasAndKernelsTrainAsWithout)
{
	const labelled_rows set = labelled_sets()[0];
	// Two ways to end up without a bias: a value that is not positive, as -1 and 0, or a kernel
	// model, which drops even a positive one.
	const struct
	{
		const char *name;
		parameter param;
		double bias;
	} cases[] = {
		{"linear, bias -1", make_param(0, 0), -1},
		{"linear, bias 0", make_param(1, 0), 0},
		{"RBF, bias 1", make_param(0, 2), 1},
		{"polynomial, bias 5", make_param(0, 1), 5},
	};
	restartable source(11u);
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		test_problem tp(set.train, set.y, set.test, set.y_test, 10);
		captured_output quiet;
		kept_holder with, without;
		source.restart();
		ASSERT_EQ(KEPT_OK, train_kept_model_bias(&tp.prob, &c.param, c.bias, false, &with.m));
		source.restart();
		ASSERT_EQ(KEPT_OK, train_kept_model(&tp.prob, &c.param, &without.m));
		// The stored bias is 0 whatever was asked for: the -1 of the first case must not be kept,
		// as the model file writer refuses a negative bias.
		EXPECT_EQ(0, with->bias);
		EXPECT_EQ(nullptr, with->bias_w);
		const std::vector<double> a = decision_values(with.m, tp), b = decision_values(without.m, tp);
		expect_same_bits(b.data(), a.data(), a.size(), "decision value");
	}
}

// A test feature at index n + 1 (beyond the training set) carries weight
// 0: it is not the bias feature.
TEST(KeptBias, ATestFeatureBeyondTheTrainingSetIsNotTheBiasFeature)
{
	const labelled_rows set = labelled_sets()[0];
	// Index 11 is where with_column would put the bias of a model with 10 features. The value 1e3
	// is large, so if it were taken for the bias feature, the decision values would visibly move.
	std::vector<sparse_row> beyond = set.test;
	for (sparse_row &r : beyond)
		r.push_back({11, 1e3});
	test_problem tp(set.train, set.y, set.test, set.y_test, 10);
	test_problem tp_beyond(set.train, set.y, beyond, set.y_test, 10);
	captured_output quiet;
	kept_holder m;
	const parameter param = make_param(1, 0);
	// Only tp is trained on; tp_beyond merely supplies the longer test rows to the same model.
	ASSERT_EQ(KEPT_OK, train_kept_model_bias(&tp.prob, &param, 1.0, false, &m.m));
	const std::vector<double> a = decision_values(m.m, tp), b = decision_values(m.m, tp_beyond);
	expect_same_bits(a.data(), b.data(), a.size(), "decision value");
}

// ---------------------------------------------------------------------------
// The model file

// A linear model of three classes over two features, with or without a
// bias of 0.5.
kept_model *small_linear_model(bool with_bias)
{
	// The caller owns the result and hands it to a kept_holder.
	kept_model *m = new_kept_model();
	m->param = make_param(1, 0);
	m->lambda = 10;
	m->mu = 0.5;
	m->theta = 0.5;
	m->n = 2;
	m->l = 6;
	m->nr_class = 3;
	m->nr_problem = 3;
	m->label = (double *)malloc(3 * sizeof(double));
	m->w = (double *)malloc(6 * sizeof(double));
	// w is laid out class by class, two features each: class -1 has 0.25 and -1, class 1 has 3 and
	// -0.0, class 2 has 1e-300 and 7. The signed zero and the tiny value are easily lost on the
	// way through text.
	const double label[3] = {-1, 1, 2}, w[6] = {0.25, -1, 3, -0.0, 1e-300, 7};
	for (int k = 0; k < 3; k++)
		m->label[k] = label[k];
	for (int k = 0; k < 6; k++)
		m->w[k] = w[k];
	if (with_bias)
	{
		m->bias = 0.5;
		m->bias_w = (double *)malloc(3 * sizeof(double));
		// 2.5e-310 is subnormal, below the smallest normal double of about 2.2e-308, so the number
		// reader must not flush it to zero or refuse it.
		const double bias_w[3] = {-0.125, 0.0, 2.5e-310};
		for (int k = 0; k < 3; k++)
			m->bias_w[k] = bias_w[k];
	}
	return m;
}

const char *const linear_text_head =
	"QUELB model 1\n"
	"solver 1\n"
	"kernel 0\n"
	"degree 3\n"
	"gamma 0\n"
	"coef0 0\n"
	"eps 0.1\n"
	"times 1\n"
	"parameters 10 0.5 0.5\n"
	"features 2\n"
	"instances 6\n"
	"labels 3 -1 1 2\n"
	"weights\n"
	"0.25 3 1e-300\n"
	"-1 -0 7\n";

// On failure this records a test failure with the writer's message and returns an empty string, so
// the caller can go on comparing. The text is the caller's to free, which happens here once it is
// copied.
std::string model_text(const kept_model *m)
{
	char error[model_file_message_size];
	size_t length = 0;
	char *text = model_file_text(m, &length, error, sizeof error);
	EXPECT_NE(nullptr, text) << error;
	std::string s = text ? std::string(text, length) : "";
	free(text);
	return s;
}

// Returns the model, owned by the caller, or null with the reason in message. The error buffer is
// read only on failure, and the name model.txt is what the messages start with.
kept_model *parse(const std::string &text, std::string *message)
{
	char error[model_file_message_size];
	kept_model *m = parse_model_text(text.data(), text.size(), "model.txt", error, sizeof error);
	*message = m ? "" : error;
	return m;
}

TEST(KeptBiasModelFile, TheBiasLineIsWrittenOnlyWithABiasAndReadsBackBitForBit)
{
	for (bool with_bias : {false, true})
	{
		SCOPED_TRACE(with_bias ? "with a bias" : "without");
		kept_holder m(small_linear_model(with_bias));
		// The bias line holds the bias and then one weight per class, so 0.5 is followed by three
		// numbers. The expected text is both what the writer must give and what the reader is fed.
		const std::string expected =
			std::string(linear_text_head) + (with_bias ? "bias 0.5 -0.125 0 2.5e-310\n" : "") + "end\n";
		EXPECT_EQ(expected, model_text(m.m));
		std::string message;
		kept_holder back(parse(expected, &message));
		ASSERT_NE(nullptr, back.m) << message;
		EXPECT_EQ(bits(m->bias), bits(back->bias));
		expect_same_bits(m->w, back->w, 6, "weight");
		if (with_bias)
			expect_same_bits(m->bias_w, back->bias_w, 3, "bias weight");
		else
			EXPECT_EQ(nullptr, back->bias_w);
		// Writing the model that was read gives the same text again, so nothing changes over a
		// round trip.
		EXPECT_EQ(expected, model_text(back.m));
	}
}

TEST(KeptBiasModelFile, RefusesABiasLineThatIsNotOneOfALinearModel)
{
	const std::string head = linear_text_head;
	// The first number is the bias itself, so "bias 1 1 2" leaves two weights for three classes,
	// and in "bias 1 1 2 3 4" the 4 is one too many. "biased" checks that the keyword is matched
	// as a whole word and not as a prefix.
	const struct
	{
		const char *bias_line;
		const char *reason;
	} cases[] = {
		{"bias 0 1 2 3", "line 16: bias '0' is not a positive finite number"},
		{"bias -1 1 2 3", "line 16: bias '-1' is not a positive finite number"},
		{"bias inf 1 2 3", "line 16: bias 'inf' is not a positive finite number"},
		{"bias nan 1 2 3", "line 16: bias 'nan' is not a positive finite number"},
		{"bias", "line 16: bias missing"},
		{"bias 1 1 2", "line 16: the bias has 2 of 3 weights"},
		{"bias 1 1 2 3 4", "line 16: extra text '4' after the bias weights"},
		{"bias 1 1 x 3", "line 16: bias weight 'x' is not a number"},
		{"biased 1 1 2 3", "line 16: expected 'end' here"},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.bias_line);
		std::string message;
		kept_holder m(parse(head + c.bias_line + "\nend\n", &message));
		EXPECT_EQ(nullptr, m.m);
		EXPECT_EQ(std::string("Error: model.txt ") + c.reason, message);
	}
	// Nothing but "end" after the bias line.
	std::string message;
	kept_holder twice(parse(head + "bias 1 1 2 3\nbias 1 1 2 3\nend\n", &message));
	EXPECT_EQ(nullptr, twice.m);
	EXPECT_EQ("Error: model.txt line 17: expected 'end' here", message);
}

TEST(KeptBiasModelFile, RefusesToWriteABiasThatNoModelHas)
{
	const struct
	{
		const char *name;
		int kernel;
		double bias;
		bool weights;
		const char *reason;
	} cases[] = {
		{"negative", 0, -1, true, "bias -1 is neither 0 (none) nor a positive finite number"},
		{"infinite", 0, std::numeric_limits<double>::infinity(), true,
		 "bias inf is neither 0 (none) nor a positive finite number"},
		{"without weights", 0, 1, false, "bias weights missing"},
		{"in a kernel model", 2, 1, true, "a kernel model has no bias"},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Starts from a model that can be written and then overwrites the bias and the kernel
		// type, so each case breaks one rule. The kernel case has a valid bias with weights and is
		// refused for its kernel alone.
		kept_holder m(small_linear_model(c.weights));
		m->bias = c.bias;
		m->param.kernel_type = c.kernel;
		char error[model_file_message_size];
		size_t length = 0;
		EXPECT_EQ(nullptr, model_file_text(m.m, &length, error, sizeof error));
		EXPECT_EQ(std::string("Error: ") + c.reason, error);
	}
}

} // namespace
