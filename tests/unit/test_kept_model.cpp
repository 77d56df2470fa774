// The kept model: training without a test set and predicting later must
// give the bits of train()'s own prediction, for every solver and kernel,
// whatever the thread count; several classes must give the bits of one
// binary training per class; kernel values that are not finite must reach
// the decision values exactly as in the sum over every training instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "QUELB_kernel.h"
#include "kept_holder.h"
#include "kept_model.h"
#include "restartable_source.h"
#include "test_problem.h"
#include "thread_count.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// QUELB's own path: the gamma default, the kernel stage with the test set,
// train() with its prediction.
std::vector<double> quelb_values(test_problem &tp, parameter param, std::string *text)
{
	// param is this function's own copy, so the default gamma does not reach the caller. The kept
	// path receives the parameters as given and has to apply the same default itself.
	apply_gamma_default(&param, tp.prob.n);
	if (param.kernel_type != 0)
	{
		EXPECT_EQ(KERNEL_OK, build_kernel_matrices(&tp.prob, &param));
	}
	captured_output out;
	model_holder m(train(&tp.prob, &param));
	*text = out.str();
	// The same tp goes to kept_values next. Clearing the matrices makes the kept path compute its
	// kernel values without those built here.
	free(tp.prob.Q);
	free(tp.prob.Q_test);
	tp.prob.Q = tp.prob.Q_test = nullptr;
	// The values are copied into the result before the holder m is destroyed.
	return std::vector<double>(m->pre_value, m->pre_value + tp.prob.l_test);
}

// The kept path: train_kept_model, then predict_kept_model and the accuracy
// line.
std::vector<double> kept_values(test_problem &tp, const parameter &param, std::string *text,
                                std::vector<double> *labels = nullptr)
{
	// The capture spans training, prediction and the accuracy line, because one train() call
	// prints all of that and the texts are compared as a whole.
	captured_output out;
	kept_holder m;
	EXPECT_EQ(KEPT_OK, train_kept_model(&tp.prob, &param, &m.m));
	const int l_test = tp.prob.l_test;
	// One run of l_test values per problem, problem after problem.
	std::vector<double> value((size_t)m->nr_problem * l_test), predicted(l_test);
	EXPECT_EQ(KEPT_OK, predict_kept_model(m.m, tp.prob.x_test, l_test, predicted.data(), value.data()));
	report_accuracy(predicted.data(), tp.prob.y_test, l_test);
	*text = out.str();
	if (labels)
		*labels = predicted;
	return value;
}

void expect_same_bits(const std::vector<double> &a, const std::vector<double> &b, const char *what)
{
	// The assertion leaves this helper when the sizes differ, so the loop below cannot read past
	// the end of b.
	ASSERT_EQ(a.size(), b.size()) << what;
	for (size_t i = 0; i < a.size(); i++)
		EXPECT_TRUE(same_bits(a[i], b[i])) << what << ": value " << i << ": " << a[i] << " vs " << b[i];
}

// Rows that stress the sums: an empty row, signed zeros, a duplicate
// instance, tiny and large magnitudes, an index beyond the training set's.
std::vector<sparse_row> odd_rows()
{
	// The square of 1e-160 is 1e-320, a subnormal, and that of 3e-170 underflows to 0, so a change
	// in how products are formed or summed can show in the bits.
	return {
		{},
		{{1, -0.0}, {3, 0.0}},
		{{1, 1e-160}, {2, -3e-170}},
		{{2, 0.75}, {4, -1.5}},
		{{2, 0.75}, {4, -1.5}},
		{{1, 123.25}, {3, -0.5}, {4, 7}},
		{{3, 2.5e-3}},
		{{1, -1}, {2, 1}, {3, -1}, {4, 1}},
	};
}

struct data_set
{
	const char *name;
	std::vector<sparse_row> train, test;
	std::vector<double> y, y_test;
	int n;
};

std::vector<data_set> data_sets()
{
	std::vector<data_set> sets;
	data_set random{"random", {}, {}, {}, {}, 30};
	random.train = random_rows(60, 30, 8, 5, &random.y);
	random.test = random_rows(25, 30, 8, 6, &random.y_test);
	random.test.push_back({{2, 1.0}, {31, 4.0}});  // a feature beyond n
	random.y_test.push_back(1);
	sets.push_back(random);

	// The two identical rows, at positions 3 and 4, have opposite labels, -1 and 1. The test
	// labels are filled in below, after a ninth test row with feature 5, beyond n = 4, is added.
	data_set odd{"odd values", odd_rows(), odd_rows(), {1, -1, 1, -1, 1, 1, -1, -1}, {}, 4};
	odd.test.push_back({{5, 2}});
	odd.y_test = {1, 1, -1, -1, 1, -1, 1, 7, -1};  // 7 can never be right
	sets.push_back(odd);
	return sets;
}

TEST(KeptModel, TrainThenPredictHasTheBitsOfOneQuelbCall)
{
	struct
	{
		const char *name;
		parameter param;
	} cases[] = {
		{"dual linear", make_param(0, 0)},
		{"trust region", make_param(1, 0)},
		{"SVRG", make_param(2, 0)},
		{"polynomial", make_param(0, 1, 3, 0, 1)},
		{"polynomial degree 0", make_param(0, 1, 0)},
		{"RBF", make_param(0, 2)},
		{"RBF gamma 0.7", make_param(0, 2, 3, 0.7)},
		{"sigmoid", make_param(0, 3, 3, 0.1, -0.2)},
	};
	restartable source(20240611u);
	for (auto &c : cases)
		for (data_set &d : data_sets())
		{
			SCOPED_TRACE(std::string(c.name) + ", " + d.name);
			test_problem tp(d.train, d.y, d.test, d.y_test, d.n, 2, 0.5, 0.3);
			std::string quelb_text, kept_text;
			source.restart();
			// Computed once for each case and data set, then compared with the kept path at every
			// thread count.
			const std::vector<double> expected = quelb_values(tp, c.param, &quelb_text);
			for (const char *threads : {"1", "2", "3", "8"})
			{
				const call_threads count(atoi(threads));
				// Restarted for each thread count, so every training draws the numbers that
				// QUELB's own run drew.
				source.restart();
				const std::vector<double> got = kept_values(tp, c.param, &kept_text);
				expect_same_bits(expected, got, threads);
				EXPECT_EQ(quelb_text, kept_text);
			}
		}
}

// A kernel model built by hand from training rows and coefficients, the
// instances split into support and idle by the coefficient, beside QUELB's
// prediction over Q_test with the same coefficients (as alpha - beta).
struct hand_model
{
	// The model's pointers lead into this object's vectors and to the rows of tp. So tp must
	// outlive it, and a copy would still point into the original.
	kept_model m = kept_model();
	std::vector<feature_node *> sv, idle;
	std::vector<double> sv_norm, idle_norm, sv_coef, label = {-1, 1};
	std::vector<int> sv_index, idle_index, sv_class;

	hand_model(test_problem &tp, const parameter &param, const std::vector<double> &coef)
	{
		m.param = param;
		m.n = tp.prob.n;
		m.l = tp.prob.l;
		m.nr_class = 2;
		m.label = label.data();
		m.nr_problem = 1;
		for (int i = 0; i < tp.prob.l; i++)
		{
			// Idle instances are kept rather than dropped: their coefficient is 0, but 0 times an
			// infinite or NaN kernel value is NaN, so they can still change a sum.
			if (coef[i] == 0)
			{
				idle.push_back(tp.prob.x[i]);
				idle_norm.push_back(tp.prob.x_norm[i]);
				idle_index.push_back(i);
				continue;
			}
			sv.push_back(tp.prob.x[i]);
			sv_norm.push_back(tp.prob.x_norm[i]);
			sv_index.push_back(i);
			// The class is an index into label: 1 stands for +1 and 0 for -1.
			sv_class.push_back(tp.prob.y[i] > 0 ? 1 : 0);
			sv_coef.push_back(coef[i]);
		}
		// The pointers are taken only after the last push_back, since growing a vector may move
		// its storage.
		m.nr_sv = (int)sv.size();
		m.sv = sv.data();
		m.sv_norm = sv_norm.data();
		m.sv_index = sv_index.data();
		m.sv_class = sv_class.data();
		m.sv_coef = sv_coef.data();
		m.nr_idle = (int)idle.size();
		m.idle = idle.data();
		m.idle_norm = idle_norm.data();
		m.idle_index = idle_index.data();
	}
};

// The reference for hand_model: QUELB's decision values for the same coefficients, taken over a
// full test kernel matrix without any training.
std::vector<double> quelb_prediction(test_problem &tp, const parameter &param,
                                     const std::vector<double> &coef)
{
	EXPECT_EQ(KERNEL_OK, build_kernel_matrices(&tp.prob, &param));
	std::vector<double> alpha(coef.size()), beta(coef.size(), 0.0), pre(tp.prob.l_test),
		pre_value(tp.prob.l_test);
	for (size_t i = 0; i < coef.size(); i++)
	{
		// A coefficient is split into two parts that are not negative: 0.75 gives alpha 0.75 and
		// beta 0, -0.25 gives alpha 0 and beta 0.25, so alpha - beta is the coefficient again.
		alpha[i] = coef[i] > 0 ? coef[i] : 0;
		beta[i] = coef[i] < 0 ? -coef[i] : 0;
	}
	model m = model();
	m.alpha = alpha.data();
	m.beta = beta.data();
	m.pre = pre.data();
	m.pre_value = pre_value.data();
	captured_output quiet;
	predict(&tp.prob, &param, &m);
	return pre_value;
}

TEST(KeptModel, KernelValuesThatAreNotFiniteReachTheSumsAsInQuelb)
{
	// How some cases leave the finite range: 1e200 squared is 1e400, beyond the largest double of
	// about 1.8e308. With gamma -1 the RBF exponent turns positive, and the rows {1: -40} and {2:
	// 40} are 3200 apart in squared distance, far more than exp can take. Infinity times a stored
	// 0.0 is NaN, while an entry that is not stored gives no product at all. The last case is the
	// finite control.
	struct
	{
		const char *name;
		parameter param;
		std::vector<sparse_row> train, test;
	} cases[] = {
		{"RBF, a NaN where only an idle instance has a feature", make_param(0, 2, 3, 0.5),
		 {{{1, 1}}, {{2, 1}}, {{1, 0.5}, {3, 2}}}, {{{1, 1}, {3, NaN}}, {{1, 2}}}},
		{"RBF, a test row whose norm overflows", make_param(0, 2, 3, 0.5),
		 {{{1, 1}}, {{2, 1}}, {{3, 2}}}, {{{1, 1e200}}, {{3, 1e200}}, {{2, 1}}}},
		{"polynomial of degree -1 with disjoint rows", make_param(0, 1, -1, 1, 0),
		 {{{1, 1}}, {{1, 2}}, {{2, 1}}}, {{{1, 1}}, {{3, 1}}, {{2, 4}}}},
		{"RBF of negative gamma over a long distance", make_param(0, 2, 3, -1),
		 {{{1, 1}}, {{1, 2}}, {{2, 40}}}, {{{1, 1}}, {{1, -40}}}},
		{"sigmoid, infinity against a stored zero", make_param(0, 3, 3, 0.5),
		 {{{1, 1}}, {{2, 1}}, {{2, 0.0}}}, {{{1, 1}, {2, INF}}, {{1, 3}}}},
		{"polynomial, finite everywhere", make_param(0, 1, 3, 0.5, 1),
		 {{{1, 1}}, {{1, 2}}, {{2, 1}}}, {{{1, 1}}, {{2, -3}}, {}}},
	};
	// The signs agree with the labels 1 and -1 set below. A prediction that simply skipped the
	// third instance would miss the NaN that its 0 coefficient makes of an infinite kernel value.
	const std::vector<double> coef = {0.75, -0.25, 0.0};  // the last instance is idle
	for (auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<double> y = {1, -1, 1}, y_test(c.test.size(), 1);
		test_problem tp(c.train, y, c.test, y_test, 3);
		const std::vector<double> expected = quelb_prediction(tp, c.param, coef);
		hand_model h(tp, c.param, coef);
		std::vector<double> value(c.test.size()), predicted(c.test.size());
		ASSERT_EQ(KEPT_OK, predict_kept_model(&h.m, tp.prob.x_test, (int)c.test.size(),
		                                      predicted.data(), value.data()));
		expect_same_bits(expected, value, "decision values");
	}
}

// Several classes: one binary training per class in ascending label order,
// each class against the rest, continuing one random sequence; the kept
// model's decision values are those of the separate trainings.
TEST(KeptModel, SeveralClassesGiveTheBitsOfOneTrainingPerClass)
{
	std::vector<double> ignored;
	std::vector<sparse_row> train = random_rows(45, 12, 5, 9, &ignored);
	std::vector<sparse_row> test = random_rows(20, 12, 5, 10, &ignored);
	const double classes[] = {5, -2, 9.5};
	std::vector<double> y, y_test(test.size(), 5);
	// As 7 % 3 is 1, the labels run 5, -2, 9.5 and repeat, 15 rows each. The first label met is
	// not the smallest, so the ascending order has to come from sorting.
	for (size_t i = 0; i < train.size(); i++)
		y.push_back(classes[(i * 7) % 3]);
	const double ascending[] = {-2, 5, 9.5};

	const parameter params[] = {make_param(0, 0), make_param(1, 0), make_param(2, 0),
	                            make_param(0, 1, 2, 0, 1), make_param(0, 2), make_param(0, 3)};
	restartable source(20240611u);
	for (const parameter &param : params)
	{
		SCOPED_TRACE("solver " + std::to_string(param.solver_type) + " kernel " +
		             std::to_string(param.kernel_type));
		// Restarted once, before the three separate trainings and not between them: the kept model
		// trains its classes one after another on a single sequence, and each training must start
		// where the one before stopped.
		source.restart();
		std::vector<double> expected;
		std::string separate_text;
		for (int k = 0; k < 3; k++)
		{
			std::vector<double> yk;
			for (double v : y)
				yk.push_back(v == ascending[k] ? 1 : -1);
			test_problem tp(train, yk, test, y_test, 12);
			std::string text;
			const std::vector<double> v = quelb_values(tp, param, &text);
			// With 20 test rows, values 0 to 19 belong to class -2, 20 to 39 to class 5 and 40 to
			// 59 to class 9.5, the layout of the kept model's values.
			expected.insert(expected.end(), v.begin(), v.end());
			char line[80];
			snprintf(line, sizeof line, "Class %g against the rest (%d of 3)\n", ascending[k], k + 1);
			// Each separate training ends with an accuracy line of its own, whereas the kept path
			// prints one for all classes. Both texts are therefore cut at the last "Accuracy", and
			// the heading of each class is added here.
			separate_text += line + text.substr(0, text.rfind("Accuracy"));
		}

		source.restart();
		test_problem tp(train, y, test, y_test, 12);
		std::string text;
		std::vector<double> labels;
		const std::vector<double> got = kept_values(tp, param, &text, &labels);
		expect_same_bits(expected, got, "decision values");
		EXPECT_EQ(separate_text, text.substr(0, text.rfind("Accuracy")));
		for (size_t i = 0; i < test.size(); i++)
		{
			const double v[3] = {got[i], got[test.size() + i], got[2 * test.size() + i]};
			// The strict comparison keeps the earlier class on a tie, which is the smaller label
			// because the classes ascend.
			int best = 0;
			for (int k = 1; k < 3; k++)
				if (v[k] > v[best])
					best = k;
			EXPECT_EQ(ascending[best], labels[i]);
		}
	}
}

TEST(KeptModel, LabelSchemes)
{
	std::vector<double> ignored;
	const std::vector<sparse_row> rows = random_rows(12, 6, 3, 3, &ignored);
	// classes lists the expected labels in ascending order, and problems is 1 for up to two
	// classes and one per class from three on. Labels that are all +1 still give the pair -1 and
	// +1, whereas all 4 gives a single class.
	struct
	{
		const char *name;
		std::vector<double> y;
		std::vector<double> classes;
		int problems;
	} cases[] = {
		{"-1 and +1", {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1}, {-1, 1}, 1},
		{"+1 alone", std::vector<double>(12, 1), {-1, 1}, 1},
		{"two other labels", {3, 7, 3, 7, 3, 7, 3, 7, 3, 7, 3, 7}, {3, 7}, 1},
		{"one other label", std::vector<double>(12, 4), {4}, 1},
		{"zero of both signs is one class", {-0.0, 0, 1, 2, -0.0, 0, 1, 2, 0, 0, 1, 2}, {0, 1, 2}, 3},
		{"-1, +1 and 0", {-1, 1, 0, -1, 1, 0, -1, 1, 0, -1, 1, 0}, {-1, 0, 1}, 3},
	};
	for (auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		test_problem tp(rows, c.y, rows, c.y, 6);
		const parameter param = make_param(0, 0);
		captured_output quiet;
		kept_holder m;
		// Seeded here and again before the binary training below, as both trainings must see the
		// same random numbers for their values to match.
		srand(20261225);
		ASSERT_EQ(KEPT_OK, train_kept_model(&tp.prob, &param, &m.m));
		ASSERT_EQ((int)c.classes.size(), m->nr_class);
		for (int k = 0; k < m->nr_class; k++)
			EXPECT_TRUE(same_bits(c.classes[k], m->label[k]));
		EXPECT_EQ(c.problems, m->nr_problem);
		std::vector<double> value((size_t)m->nr_problem * rows.size()), predicted(rows.size());
		ASSERT_EQ(KEPT_OK, predict_kept_model(m.m, tp.prob.x, (int)rows.size(), predicted.data(), value.data()));
		if (c.problems == 1)
		{
			// One problem: the largest class is the +1 side, every other
			// instance the -1 side (with one label, every instance is +1), so
			// the values are those of that binary model.
			std::vector<double> sides;
			for (double y : c.y)
				sides.push_back(y == c.classes.back() ? 1.0 : -1.0);
			test_problem binary(rows, sides, rows, sides, 6);
			kept_holder b;
			srand(20261225);  // the same visiting order
			ASSERT_EQ(KEPT_OK, train_kept_model(&binary.prob, &param, &b.m));
			std::vector<double> expected(rows.size()), ignored_labels(rows.size());
			ASSERT_EQ(KEPT_OK, predict_kept_model(b.m, binary.prob.x, (int)rows.size(), ignored_labels.data(),
			                                      expected.data()));
			for (size_t i = 0; i < rows.size(); i++)
			{
				EXPECT_TRUE(same_bits(expected[i], value[i])) << i;
				// A value of exactly 0 goes to the larger label. With one class both branches name
				// the same label, so the sign does not matter.
				EXPECT_EQ(value[i] >= 0 ? c.classes.back() : c.classes[0], predicted[i]);
			}
		}
		for (size_t i = 0; i < rows.size(); i++)
			EXPECT_NE(c.classes.end(), std::find(c.classes.begin(), c.classes.end(), predicted[i]));
	}
}

TEST(KeptModel, RefusesLabelsThatAreNotFiniteAndUnknownKernels)
{
	const std::vector<sparse_row> rows = {{{1, 1}}, {{2, 1}}};
	const parameter param = make_param(0, 0);
	for (double bad : {NaN, INF, -INF})
	{
		test_problem tp(rows, {1, bad}, {}, {}, 2);
		captured_output out;
		kept_model dummy;
		// Starts as a pointer that is not null, so finding null afterwards proves that the refused
		// call wrote to it.
		kept_model *m = &dummy;  // must be overwritten
		EXPECT_EQ(KEPT_BAD_LABEL, train_kept_model(&tp.prob, &param, &m));
		EXPECT_EQ(nullptr, m);
		// Labels must be refused before any training output is printed.
		EXPECT_EQ("", out.str());
		EXPECT_NE(std::string::npos, std::string(kept_model_message(KEPT_BAD_LABEL)).find("finite"));
	}
	test_problem tp(rows, {1, -1}, {}, {}, 2);
	// Kernel types 0 to 3 are the ones trained above, so 4 is the first unknown one.
	const parameter bad_kernel = make_param(0, 4);
	kept_model *m = nullptr;
	EXPECT_EQ(KEPT_BAD_KERNEL, train_kept_model(&tp.prob, &bad_kernel, &m));
	EXPECT_EQ(nullptr, m);
}

TEST(KeptModel, LargestDecisionValueWinsTiesToTheSmallerLabelNaNNever)
{
	std::vector<double> label = {1, 2, 3};
	// A zeroed model with just the class count, the problem count and the labels set: choosing a
	// label needs no weights or instances.
	kept_model m = kept_model();
	m.nr_class = 3;
	m.nr_problem = 3;
	m.label = label.data();
	// In {-1, 3, 3} labels 2 and 3 tie and 2 wins. In {NaN, -5, -6} a search that starts with the
	// first value as its best would stay there, since every comparison with NaN is false, yet 2
	// must win. When all are NaN or all are minus infinity nothing beats the starting point, and
	// the first label is the answer.
	struct
	{
		double v[3];
		double expected;
	} cases[] = {
		{{0.5, 2, 1}, 2},  {{1, 1, 0}, 1},     {{-1, 3, 3}, 2},      {{NaN, -5, -6}, 2},
		{{-5, NaN, -4}, 3}, {{NaN, NaN, NaN}, 1}, {{-INF, -INF, -INF}, 1}, {{0.0, -0.0, 0}, 1},
	};
	for (auto &c : cases)
		EXPECT_EQ(c.expected, kept_model_label(&m, c.v, 1)) << c.v[0] << " " << c.v[1] << " " << c.v[2];
}

} // namespace
