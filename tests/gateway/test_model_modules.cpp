// QUELB_train and QUELB_predict over the stand-in host, beside QUELB in the
// same program: the exactness contract as a table over solvers, kernels
// and data sets (results bit for bit and the printed text, each side from
// rand()'s initial state as in a fresh session), unknown test labels,
// training that raises an error, structures that are no model, and more
// than two classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_data.h"
#include "hoststub.h"
#include "model_entries.h"

namespace {

namespace hs = hoststub;

// ---------------------------------------------------------------------------
// Data sets as a host passes them

struct data_set
{
	// Names the set in the parameter text of a failing Exactness case.
	const char *name;
	std::vector<double> y, y_test;
	std::vector<demo_data::row> x, x_test;
	// Set apart from the instances because a trailing feature with no stored entry leaves no trace
	// in the rows. The two counts may differ: odd() trains on 4 features and tests on 5.
	int n, n_test;  // rows of the two instance matrices
};

// Builds the compressed-column matrix by hand, one column per instance. Entries go in as they
// stand, so a stored zero such as odd()'s -0.0 is handed on as an explicit entry.
hs::array instances(const std::vector<demo_data::row> &rows, int n)
{
	// jc holds one more entry than there are instances, the first being 0. An empty instance
	// repeats the previous offset: odd()'s seven training instances give 0, 0, 2, 4, 6, 8, 11, 15.
	std::vector<mwIndex> jc(1, 0), ir;
	std::vector<double> pr;
	for (const demo_data::row &r : rows)
	{
		for (const auto &e : r)
		{
			// Features count from 1 in the data and from 0 in the host's row indices.
			ir.push_back(e.first - 1);
			pr.push_back(e.second);
		}
		// The end of this column is also the start of the next one, so it is pushed even when the
		// instance is empty.
		jc.push_back((mwIndex)ir.size());
	}
	return hs::sparse(n, (mwSize)rows.size(), jc, ir, pr);
}

// Labels travel as an m-by-1 matrix, one row per instance.
hs::array column(const std::vector<double> &v)
{
	return hs::dense((mwSize)v.size(), 1, v);
}

int max_index(const std::vector<demo_data::row> &rows)
{
	// Stays 0 when no row has an entry, a value no real feature index can take because they start
	// at 1.
	int n = 0;
	for (const demo_data::row &r : rows)
		for (const auto &e : r)
			n = std::max(n, e.first);
	return n;
}

data_set demo()
{
	// The directory comes in as a macro that has to be defined when this is compiled.
	const std::string dir = QUELB_DEMO_DATA_DIR;
	const demo_data::data_set train = demo_data::read(dir + "/breast_cancer.train");
	const demo_data::data_set test = demo_data::read(dir + "/breast_cancer.test");
	// Aggregate initialization follows the member order: both label vectors, then both instance
	// sets, then the counts. The two zeros are placeholders until the instances can be measured
	// below.
	data_set d{"demo", train.labels, test.labels, train.rows, test.rows, 0, 0};
	d.n = max_index(d.x);
	// Measured on the test instances alone, so the test matrix need not have as many rows as the
	// training matrix.
	d.n_test = max_index(d.x_test);
	return d;
}

// The demo data with test values whose kernel values are not finite (an
// infinity, a value whose powers overflow): the predictions of these
// instances need the idle training instances as well.
data_set demo_overflowing()
{
	// Works on a fresh copy of the demo data. The first three test instances must each hold an
	// entry, as the value of their first one is overwritten.
	data_set d = demo();
	d.name = "demo overflowing";
	d.x_test[0][0].second = INFINITY;
	// The square is 1e400, past the largest double of about 1.8e308, so a power of 2 already
	// becomes infinite although the input itself is finite.
	d.x_test[1][0].second = 1e200;
	d.x_test[2][0].second = -1e300;
	return d;
}

// Small and odd: an empty instance, signed zeros, a duplicate, tiny and
// large magnitudes; test instances with a feature beyond the training
// set's and one infinite value (its kernel values are not finite).
data_set odd()
{
	// Seven training labels and four test labels. The instance lists are filled in below, and the
	// test matrix is one row taller than the training matrix.
	data_set d{"odd", {1, -1, 1, 1, -1, -1, 1}, {1, -1, 1, -1}, {}, {}, 4, 5};
	// The fourth and fifth instances are equal but carry the labels 1 and -1, so no function of
	// the features can fit both. In the third, 1e-160 squared is about 1e-320, a subnormal number,
	// while the square of -3e-170 underflows to zero.
	d.x = {{},
	       {{1, -0.0}, {3, 0.0}},
	       {{1, 1e-160}, {2, -3e-170}},
	       {{2, 0.75}, {4, -1.5}},
	       {{2, 0.75}, {4, -1.5}},
	       {{1, 123.25}, {3, -0.5}, {4, 7}},
	       {{1, -1}, {2, 1}, {3, -1}, {4, 1}}};
	// Feature 5 of the first instance lies beyond the 4 trained ones, which is what makes the
	// warning appear. The last instance is empty.
	d.x_test = {{{1, 0.5}, {5, 2}}, {{2, -1}}, {{3, INFINITY}}, {}};
	return d;
}

// QUELB_predict's line for test instances with features beyond the
// training set's (which the model has), or nothing.
std::string unseen_features_warning(const data_set &d)
{
	// Looks at the stored entries and not at the matrix height. For odd() this is 5 against 4
	// trained features, so the text says "up to 5, beyond the 4 features"; for a largest index
	// equal to d.n it stays empty.
	const int largest = max_index(d.x_test);
	if (largest <= d.n)
		return "";
	return "Warning: the test instances hold feature indices up to " + std::to_string(largest) + ", beyond the " +
	       std::to_string(d.n) + " features the model was trained on (to the model those features are zero)\n";
}

// ---------------------------------------------------------------------------
// Calls

const std::vector<double> PARAMETERS = {10, 0.5, 0.5};

// Copies the doubles as raw 64-bit integers. Comparing those makes a NaN equal to an identical NaN
// and tells -0.0 from 0.0, neither of which a comparison of doubles does.
std::vector<uint64_t> bits(const mxArray *a)
{
	std::vector<uint64_t> b(mxGetM(a) * mxGetN(a));
	// An empty vector may have a null data pointer, which memcpy must not be given even for zero
	// bytes.
	if (!b.empty())
		memcpy(b.data(), mxGetPr(a), b.size() * sizeof(uint64_t));
	return b;
}

// Both runners fill this by position, accuracy first, so a change of member order has to be
// carried into their return statements.
struct outcome
{
	std::vector<uint64_t> acc, pre, pre_value;
	std::string text;
};

// The reference side: one call trains and predicts, with labels, instances, test labels, test
// instances, parameters and options in that order.
outcome run_quelb(const data_set &d, const char *options)
{
	hs::array y = column(d.y), x = instances(d.x, d.n), yt = column(d.y_test),
	          xt = instances(d.x_test, d.n_test), p = hs::dense(1, 3, PARAMETERS), o = hs::chars(options);
	// The C standard gives rand() the same sequence before any seeding as after srand(1), so this
	// restores the state of a fresh program. Without it the outcome would depend on the cases run
	// earlier.
	srand(1);
	hs::clear_console();
	hs::results r = hs::call(3, {y.get(), x.get(), yt.get(), xt.get(), p.get(), o.get()});
	return {bits(r[0]), bits(r[1]), bits(r[2]), hs::console()};
}

// Neither seeds rand() nor clears the console; a caller that compares bits or text does so first.
// The input arrays die on return, while the results stay with the caller.
hs::results train(const data_set &d, const char *options)
{
	hs::array y = column(d.y), x = instances(d.x, d.n), p = hs::dense(1, 3, PARAMETERS), o = hs::chars(options);
	return hs::call(&QUELB_train_mexFunction, 1, {y.get(), x.get(), p.get(), o.get()});
}

// The side under test: training and prediction as two calls. Seed and console are reset once,
// before the training, so that the text of both calls adds up to what the single call prints.
outcome run_kept(const data_set &d, const char *options)
{
	srand(1);
	hs::clear_console();
	hs::results m = train(d, options);
	// A fatal assertion returns without a value and so cannot stand in a function that returns an
	// outcome.
	EXPECT_FALSE(m.failed) << m.error;
	// The accuracy line is quiet when the training was.
	hs::array yt = column(d.y_test), xt = instances(d.x_test, d.n_test);
	// Only the quiet flag is carried over to the prediction; solver and kernel have to come from
	// the model.
	hs::array quiet = hs::chars(strstr(options, "-q") ? "-q" : "");
	hs::results r = hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), m[0], quiet.get()});
	// QUELB_predict returns labels, values, accuracy, while an outcome wants the accuracy first,
	// hence the changed order of indices.
	return {bits(r[2]), bits(r[0]), bits(r[1]), hs::console()};
}

// ---------------------------------------------------------------------------
// The exactness contract

struct exact_case
{
	const char *options;
	// A function and not the data itself, so that the table needs no file to be read while it is
	// initialized.
	data_set (*data)();
};

// Builds the whole data set to get at its name, so printing a demo case reads the demo files.
std::ostream &operator<<(std::ostream &os, const exact_case &c)
{
	return os << c.data().name << " '" << c.options << "'";
}

// Demo cases cover ordinary data, the overflowing ones kernels 1 to 3 on non-finite values, and
// the odd ones every solver and kernel named here on degenerate input. The last entry is the quiet
// one, where no accuracy line is expected.
const exact_case exact_cases[] = {
	{"-s 0", demo}, {"-s 1", demo}, {"-s 2", demo}, {"-s 2 -t 3", demo},
	{"-k 1", demo}, {"-k 1 -d 2 -c 1 -g 0.5", demo}, {"-k 2", demo}, {"-k 3 -c 0.1", demo},
	{"-k 1", demo_overflowing}, {"-k 2", demo_overflowing}, {"-k 3", demo_overflowing},
	{"-s 0 -e 0.001", odd}, {"-s 1", odd}, {"-s 2", odd}, {"-k 1 -c 1", odd},
	{"-k 2 -g 0.01", odd}, {"-k 3", odd}, {"-k 1 -q", odd},
};

class Exactness : public ::testing::TestWithParam<exact_case>
{
};

// Runs both sides on the same data and options and compares accuracy, labels, values and text. A
// new solver or kernel is covered by adding a row to the table.
TEST_P(Exactness, KeptModelPredictsQuelbsBitsAndText)
{
	const exact_case &c = GetParam();
	const data_set d = c.data();
	const outcome want = run_quelb(d, c.options);
	const outcome got = run_kept(d, c.options);
	// One prediction per test instance is required first; otherwise two sides that both returned
	// nothing would compare as equal.
	ASSERT_EQ(want.pre.size(), d.y_test.size());
	EXPECT_EQ(got.acc, want.acc);
	EXPECT_EQ(got.pre, want.pre);
	EXPECT_EQ(got.pre_value, want.pre_value);
	// QUELB_predict adds its warning of test features beyond the model's
	// before the accuracy line.
	std::string text = want.text;
	// With no accuracy line rfind gives npos, the largest size_t, and the minimum turns that into
	// the end of the text. For data without unseen features the inserted string is empty and the
	// text stays as QUELB printed it.
	text.insert(std::min(text.rfind("Accuracy = "), text.size()), unseen_features_warning(d));
	EXPECT_EQ(got.text, text);
}

INSTANTIATE_TEST_SUITE_P(SolversKernelsData, Exactness, ::testing::ValuesIn(exact_cases));

// ---------------------------------------------------------------------------
// Unknown labels

TEST(Predict, UnknownLabelsGiveNaNAccuracyAndNoAccuracyLine)
{
	// Predicts three times from one model: without labels, with labels, and with labels under -q.
	// The odd set is used because its feature 5 triggers the warning, which shows what remains
	// printed in each case.
	const data_set d = odd();
	hs::results m = train(d, "-q");
	ASSERT_FALSE(m.failed);
	// A 0-by-0 label argument is how a caller says that the labels are unknown.
	hs::array none = hs::dense(0, 0), yt = column(d.y_test), xt = instances(d.x_test, d.n_test);
	// The odd test set's feature beyond the model's is said every time.
	const std::string warning = unseen_features_warning(d);
	hs::clear_console();
	hs::results unknown = hs::call(&QUELB_predict_mexFunction, 3, {none.get(), xt.get(), m[0]});
	EXPECT_EQ(hs::console(), warning);
	// NaN is unequal to itself, so it needs isnan and not an equality check.
	EXPECT_TRUE(std::isnan(mxGetPr(unknown[2])[0]));
	hs::clear_console();
	hs::results known = hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), m[0]});
	// rfind with position 0 can match only at the start, so this asks whether the text begins with
	// the warning followed directly by the accuracy line.
	EXPECT_EQ(hs::console().rfind(warning + "Accuracy = ", 0), 0u) << hs::console();
	// Test labels may influence the accuracy alone, so predicted labels and values must be
	// identical with and without them.
	EXPECT_EQ(bits(unknown[0]), bits(known[0]));
	EXPECT_EQ(bits(unknown[1]), bits(known[1]));
	hs::clear_console();
	hs::array quiet = hs::chars("-q");
	// The quiet option drops the accuracy line but leaves the warning.
	hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), m[0], quiet.get()});
	EXPECT_EQ(hs::console(), warning);
}

// ---------------------------------------------------------------------------
// Training that gives no model

struct failed_case
{
	// Becomes part of the test's name, so it has to be unique and made of letters and digits.
	const char *name;
	std::vector<double> labels;
	bool sparse_instances;
	std::vector<double> parameters;
	const char *options;  // null: no option argument
	// Compared in full with the raised error, unlike printed_start, which only has to match the
	// beginning of the console text.
	const char *error;
	const char *printed_start;
};

std::ostream &operator<<(std::ostream &os, const failed_case &c)
{
	return os << c.name;
}

// The first four cases carry their reason in the error itself. The last three print the reason and
// raise a general error pointing to it; LabelCount shows that the print comes through even under
// -q. Its two labels face the three instances built in the test.
const failed_case failed_cases[] = {
	{"NaNLabel", {1, NAN, -1}, true, {1, 1, 0.2}, "-q",
	 "training labels must be finite numbers (no NaN or Inf)", ""},
	{"InfiniteLabel", {1, -INFINITY, 2}, true, {1, 1, 0.2}, "", "training labels must be finite numbers (no NaN or Inf)", ""},
	{"UnknownKernel", {1, -1, 1}, true, {1, 1, 0.2}, "-k 7", "unknown kernel type (-k must be 0, 1, 2 or 3)", ""},
	{"DenseInstances", {1, -1, 1}, false, {1, 1, 0.2}, "", "instance matrix must be sparse", ""},
	{"ShortParameters", {1, -1, 1}, true, {1, 1}, nullptr, "no model was trained (see the message above)",
	 "Error: parameters must be a double vector"},
	{"LabelCount", {1, -1}, true, {1, 1, 0.2}, "-q", "no model was trained (see the message above)",
	 "Length of training label vector does not match"},
	{"BadOption", {1, -1, 1}, true, {1, 1, 0.2}, "-z 1", "no model was trained (see the message above)",
	 "Error: unknown option -z\nUsage: model = QUELB_train("},
};

class FailedTraining : public ::testing::TestWithParam<failed_case>
{
};

TEST_P(FailedTraining, RaisesAnErrorWithTheMessage)
{
	const failed_case &c = GetParam();
	// Two features for three instances, so a case that is not about the label count needs three
	// labels.
	const std::vector<double> dense_x = {1, 0.5, -1, 0.25, 0.75, 0};
	hs::array y = column(c.labels);
	hs::array x = c.sparse_instances ? hs::sparse_from_dense(2, 3, dense_x) : hs::dense(2, 3, dense_x);
	hs::array p = hs::dense(1, (mwSize)c.parameters.size(), c.parameters);
	hs::array o = hs::chars(c.options ? c.options : "");
	// The option array is always built but passed only when the case has options, so
	// ShortParameters makes a call with three arguments.
	std::vector<const mxArray *> in = {y.get(), x.get(), p.get()};
	if (c.options)
		in.push_back(o.get());
	// Counted once the inputs exist. An equal count after the call then means that it left no
	// array of its own behind, not even a half-built model.
	const long live = hs::live_arrays();
	hs::clear_console();
	hs::results r = hs::call(&QUELB_train_mexFunction, 1, in);
	EXPECT_TRUE(r.failed);
	EXPECT_EQ(r.error, c.error);
	EXPECT_EQ(r[0], nullptr);
	// Compares just the expected beginning; an empty one accepts whatever was printed.
	EXPECT_EQ(hs::console().compare(0, strlen(c.printed_start), c.printed_start), 0) << hs::console();
	EXPECT_EQ(hs::live_arrays(), live);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedTraining, ::testing::ValuesIn(failed_cases),
                         [](const ::testing::TestParamInfo<failed_case> &i) { return std::string(i.param.name); });

TEST(FailedTraining, WrongArgumentCountPrintsTheUsage)
{
	// A lone label vector is too few arguments to train on.
	hs::array y = column({1, -1});
	hs::clear_console();
	hs::results r = hs::call(&QUELB_train_mexFunction, 1, {y.get()});
	EXPECT_TRUE(r.failed);
	// The expected beginning is exactly 22 characters long; a change to the literal needs the
	// count changed with it.
	EXPECT_EQ(hs::console().compare(0, 22, "Usage: model = QUELB_t"), 0) << hs::console();
}

// ---------------------------------------------------------------------------
// Structures that are no model

// The model of a kernel training on the odd set, with one field replaced.
void replace_field(const hs::results &model, const char *name, hs::array value)
{
	// release() gives the array up to the structure; without it both the local handle and the
	// structure would hold it as their own. The cast is needed because results are handed out as
	// const.
	mxSetField(const_cast<mxArray *>(model[0]), 0, name, value.release());
}

struct bad_model_case
{
	const char *field;
	// Makes a new array on each call, because replace_field gives the array away to the model.
	hs::array (*value)();
	const char *message;
};

// Each entry breaks one rule of the structure. Labels 1, -1 are descending; 7 support plus 0 idle
// instances cannot make 2 training instances; the sparse SVs column lists row 2 before row 1; and
// the idle matrix has 3 rows where the model has 4 features.
const bad_model_case bad_model_cases[] = {
	{"labels", [] { return hs::dense(2, 1, {1, -1}); }, "Error: model: labels not finite and strictly ascending\n"},
	{"labels", [] { return hs::dense(0, 1); }, "Error: model field labels is empty\n"},
	{"kernel", [] { return hs::dense(1, 1, {4}); }, "Error: model: kernel type 4 is not 0, 1, 2 or 3\n"},
	{"kernel", [] { return hs::dense(1, 1, {1.5}); }, "Error: model field kernel is not a whole number in range\n"},
	{"sv_index", [] { return hs::dense(1, 1, {1}); }, "Error: model field sv_index has the wrong size\n"},
	{"sv_coef", [] { return hs::chars("x"); }, "Error: model field sv_coef is missing or not a full real double array\n"},
	{"SVs", [] { return hs::dense(4, 1); }, "Error: model field SVs is missing or not a real sparse double matrix\n"},
	{"nr_instance", [] { return hs::dense(1, 1, {2}); },
	 "Error: model: 7 support and 0 idle instances for 2 training instances\n"},
	{"SVs", [] { return hs::sparse(4, 1, {0, 2}, {2, 1}, {1, 1}); },
	 "Error: model field SVs has an inconsistent sparse structure\n"},
	{"idle", [] { return hs::sparse(3, 0, {0}, {}, {}); }, "Error: model field idle has the wrong size\n"},
};

TEST(PredictRefuses, StructuresThatAreNoModel)
{
	const data_set d = odd();
	hs::array xt = instances(d.x_test, d.n_test), yt = column(d.y_test);
	for (const bad_model_case &c : bad_model_cases)
	{
		// Trained anew for each case, as the replaced field stays in the structure and would spoil
		// the next one.
		hs::results m = train(d, "-k 2 -q");
		ASSERT_FALSE(m.failed);
		replace_field(m, c.field, c.value());
		hs::clear_console();
		hs::results r = hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), m[0]});
		EXPECT_EQ(hs::console(), c.message) << c.field;
		// A refused prediction raises no error here: it prints one message and returns all three
		// results empty.
		for (size_t k = 0; k < 3; k++)
			EXPECT_EQ(mxGetM(r[k]) * mxGetN(r[k]), 0u) << c.field;
	}
	hs::array not_a_struct = hs::dense(1, 1, {1});
	hs::clear_console();
	hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), not_a_struct.get()});
	EXPECT_EQ(hs::console(), "Error: model must be a 1-by-1 structure as QUELB_train returns it\n");
}

// ---------------------------------------------------------------------------
// More than two classes

TEST(MultiClass, OneColumnPerClassAndTheLargestValueWins)
{
	// Runs the same three-class data with default options, with kernel 2 and with solver 1, so the
	// class handling is checked on different trainings.
	for (const char *options : {"-q", "-k 2 -q", "-s 1 -q"})
	{
		// Three instances for each of the labels 7, -2.5 and 0, which first appear in that order
		// and so neither ascending nor descending.
		data_set d{"three", {7, -2.5, 0, 7, 0, -2.5, 7, 0, -2.5}, {}, {}, {}, 2, 2};
		d.x = {{{1, 3}}, {{2, 3}}, {{1, -3}}, {{1, 3}, {2, 0.5}}, {{1, -3}, {2, 0.5}},
		       {{1, 0.5}, {2, 3}}, {{1, 2.5}}, {{1, -2.5}}, {{2, 2.5}}};
		// Three instances placed on top of training points, then an empty one at the origin.
		d.x_test = {{{1, 3}}, {{1, -3}}, {{2, 3}}, {}};
		d.y_test = {7, 0, -2.5, 0};
		hs::results m = train(d, options);
		ASSERT_FALSE(m.failed) << m.error;
		// The model keeps the labels in ascending order, not in order of appearance; the columns
		// of the decision values follow this order.
		EXPECT_EQ(bits(mxGetField(m[0], 0, "labels")), bits(column({-2.5, 0, 7}).get()));
		hs::array yt = column(d.y_test), xt = instances(d.x_test, d.n_test);
		hs::results r = hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), m[0]});
		ASSERT_EQ(mxGetM(r[1]), 4u);
		ASSERT_EQ(mxGetN(r[1]), 3u);
		const double labels[3] = {-2.5, 0, 7};
		for (int i = 0; i < 4; i++)
		{
			// Finds the winning class independently. Values are stored by column, so class k of
			// instance i is at k * 4 + i: class 2 of instance 1 is element 9. The strict
			// comparison leaves a tie with the smaller label.
			int best = 0;
			for (int k = 1; k < 3; k++)
				if (mxGetPr(r[1])[k * 4 + i] > mxGetPr(r[1])[best * 4 + i])
					best = k;
			EXPECT_EQ(mxGetPr(r[0])[i], labels[best]) << options << " instance " << i;
		}
		// Only the first three are held to their labels. The empty instance lies on no class's
		// side, so for it the check against its largest value has to do.
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(mxGetPr(r[0])[i], d.y_test[i]) << options << " instance " << i;
	}
}

TEST(MultiClass, TwoOtherLabelsMakeTheLargerPositive)
{
	// Label 3 comes first in the training data, so the positive side going to 5 shows that the
	// size of the label decides and not its position.
	data_set d{"two", {3, 5, 5, 3}, {5, 3}, {{{1, -1}}, {{1, 1}}, {{1, 2}}, {{1, -2}}}, {{{1, 1.5}}, {{1, -1.5}}}, 1, 1};
	hs::results m = train(d, "-q");
	ASSERT_FALSE(m.failed);
	hs::array yt = column(d.y_test), xt = instances(d.x_test, d.n_test);
	hs::results r = hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), m[0]});
	// Two classes need a single column of values, whose sign picks the label.
	EXPECT_EQ(mxGetN(r[1]), 1u);
	EXPECT_GT(mxGetPr(r[1])[0], 0);
	EXPECT_EQ(mxGetPr(r[0])[0], 5);
	EXPECT_EQ(mxGetPr(r[0])[1], 3);
	// The accuracy is a fraction: both predictions right give 1, not 100.
	EXPECT_EQ(mxGetPr(r[2])[0], 1);
}

} // namespace
