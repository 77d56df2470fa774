// Probability estimates: the sigmoid fit against solutions known in closed
// form and at its edges, the cross-validation's determinism and its
// isolation from the random sequence and the messages of the model's own
// training, the probabilities' rule, and the model file's optional line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "QUELB_kernel.h"
#include "kept_holder.h"
#include "kept_model.h"
#include "kept_probability.h"
#include "model_file.h"
#include "sigmoid_fit.h"
#include "test_problem.h"
#include "training_check.h"

namespace {

// Checks the fit p = 1 / (1 + e^(A f + B)) first on hand-made decision values, then through whole
// trainings, and last through the model file's text. The training tests compare a run that fits
// sigmoids with one that does not, so both must start from the same rand() state and the same
// problem. The random source, the training check and the captured output are state outside the
// tests: a test that installs a source or a check takes it off again at its end, and a capture
// lasts as long as its scope.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The gradient of the smoothed negative log-likelihood, from its definition.
void loss_gradient(const sigmoid &s, const std::vector<double> &f, const std::vector<double> &y, double *gA,
                   double *gB)
{
	// The counts skip NaN just as the sums below do. Counting the NaN of the case "a NaN is left
	// out" would make two positives and move their target from 2/3 to 3/4.
	double np = 0, nn = 0;
	for (size_t i = 0; i < f.size(); i++)
		if (!std::isnan(f[i]))
			(y[i] > 0 ? np : nn) += 1;
	*gA = *gB = 0;
	for (size_t i = 0; i < f.size(); i++)
	{
		if (std::isnan(f[i]))
			continue;
		// The smoothed targets stay strictly between 0 and 1, which gives even separable data a
		// finite optimum. With z = A f + B the loss's derivative in z is t - p, hence the two sums
		// below.
		const double t = y[i] > 0 ? (np + 1) / (np + 2) : 1 / (nn + 2);
		const double p = 1 / (1 + std::exp(s.A * f[i] + s.B));
		*gA += f[i] * (t - p);
		*gB += t - p;
	}
}

struct fit_case
{
	const char *name;
	std::vector<double> f, y;
	// NaN can serve as the marker because a known optimum is finite; the loop tests for it with
	// isnan, as NaN compares unequal even to itself.
	double A, B;  // the known optimum; NaN where only optimality is checked
};

TEST(SigmoidFit, ReachesTheKnownOptimumAndAZeroGradient)
{
	const double ln2 = std::log(2.0);
	// B of a constant probability p: 1 / (1 + e^B) = p.
	const auto odds = [](double p) { return std::log((1 - p) / p); };
	// Where A is 0 the fit is a constant and B follows from the mean target. For "all zero" the
	// targets are 4/5 for three positives and 1/4 for two negatives, so p = (2.4 + 0.5) / 5 = 0.58
	// and B = ln(0.42 / 0.58), about -0.323.
	const std::vector<fit_case> cases = {
		// Targets 2/3 and 1/3: p(1) = 2/3, p(-1) = 1/3.
		{"one of each side", {1, -1}, {1, -1}, -ln2, 0},
		{"shifted pair", {2, 0}, {1, -1}, -ln2, ln2},
		// One side only: every probability is the target (N+ + 1) / (N+ + 2).
		{"all positive", {-3, 0.5, 2, 7}, {1, 1, 1, 1}, 0, std::log(1.0 / 5)},
		{"all negative", {-3, 0.5, 2}, {-1, -1, -1}, 0, std::log(4.0)},
		// Ties: every decision value equal, p is the mean target.
		{"all zero", {0, 0, 0, 0, 0}, {1, 1, 1, -1, -1}, 0, odds((3 * 0.8 + 2 * 0.25) / 5)},
		{"separable", {-2.5, -1, -0.5, 0.25, 1, 3}, {-1, -1, -1, 1, 1, 1}, NaN, NaN},
		{"overlapping", {-2, -1, 0.5, -0.5, 1, 2, 0.1}, {-1, -1, -1, 1, 1, 1, 1}, NaN, NaN},
		{"huge values", {-1e300, -1e6, 1e6, 1e300}, {-1, -1, 1, 1}, NaN, NaN},
		{"a NaN is left out", {1, NaN, -1}, {1, 1, -1}, -ln2, 0},
	};
	for (const fit_case &c : cases)
	{
		const sigmoid s = fit_sigmoid(c.f.data(), c.y.data(), (int)c.f.size());
		// Checked before all else, since an infinite or NaN coefficient would make the comparisons
		// below meaningless; a failure here ends the whole test, not just this case.
		ASSERT_TRUE(std::isfinite(s.A) && std::isfinite(s.B)) << c.name;
		if (!std::isnan(c.A))
		{
			EXPECT_NEAR(c.A, s.A, 1e-6) << c.name;
			EXPECT_NEAR(c.B, s.B, 1e-6) << c.name;
		}
		double gA, gB;
		loss_gradient(s, c.f, c.y, &gA, &gB);
		if (c.f[0] > -1e10)  // at 1e300 the gradient's f * (t - p) need not vanish in doubles
		{
			EXPECT_NEAR(0, gA, 1e-5) << c.name;
			EXPECT_NEAR(0, gB, 1e-5) << c.name;
		}
		// Larger decision values mean the positive side, never the reverse.
		EXPECT_LE(s.A, 0) << c.name;
		// The NaN case passes its NaN through here too, where no range is asked of the result.
		for (double f : c.f)
		{
			const double p = sigmoid_probability(s, f);
			EXPECT_TRUE((p >= 0 && p <= 1) || std::isnan(f)) << c.name << " f " << f << " p " << p;
		}
		// No step from the result lowers the loss.
		const double at = sigmoid_loss(s, c.f.data(), c.y.data(), (int)c.f.size());
		// The loss is convex in A and B, so a point that no neighbour improves on is the minimum.
		// This is what checks "huge values", which has neither a known optimum nor a gradient
		// check; 1e-9 allows for rounding.
		for (double dA : {-1e-3, 0.0, 1e-3})
			for (double dB : {-1e-3, 0.0, 1e-3})
			{
				const sigmoid near = {s.A + dA, s.B + dB};
				EXPECT_GE(sigmoid_loss(near, c.f.data(), c.y.data(), (int)c.f.size()), at - 1e-9) << c.name;
			}
	}
}

TEST(SigmoidFit, ProbabilitiesDoNotOverflow)
{
	// With A = -1 and B = 0 the exponent is -f: at f = -1e308 the plain exponential overflows to
	// infinity and the probability must come out as 0, not NaN.
	const sigmoid s = {-1, 0};
	EXPECT_EQ(1.0, sigmoid_probability(s, 1e308));
	EXPECT_EQ(0.0, sigmoid_probability(s, -1e308));
	EXPECT_EQ(0.5, sigmoid_probability(s, 0));
	// No examples at all: the arrays may be null because the count is 0, and the result must still
	// be a usable sigmoid, giving one half.
	const sigmoid none = fit_sigmoid(nullptr, nullptr, 0);
	EXPECT_EQ(0.5, sigmoid_probability(none, 3));
}

// A training set of three classes from the random rows.
test_problem three_classes()
{
	std::vector<double> y;
	std::vector<sparse_row> rows = random_rows(90, 12, 5, 11, &y);
	// Moves the positive rows at every third index to label 2. Negative rows keep their label, so
	// the set has three classes and training yields three sigmoids.
	for (size_t i = 0; i < y.size(); i++)
		if (y[i] > 0 && i % 3 == 0)
			y[i] = 2;
	return test_problem(rows, y, {}, {}, 12, 10, 0.5, 0.5);
}

struct trained
{
	std::vector<double> model_bits;  // weights, or the support's coefficients
	std::vector<double> A, B;
	std::string text;
	// Equal values after equal seeds show that both trainings left the random sequence at the same
	// place.
	int next_rand;
};

// Trains after srand(seed) and notes what came after: rand()'s next value,
// the printed text and the model.
trained train_after_seed(problem *prob, const parameter &param, bool probability, unsigned seed)
{
	trained t;
	kept_holder m;
	{
		captured_output out;
		srand(seed);
		// EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
		// in a function that returns one.
		EXPECT_EQ(KEPT_OK, train_kept_model_probability(prob, &param, probability, &m.m));
		// Must be the first draw after the training, as any other call to rand() in between would
		// hide a shift of the sequence.
		t.next_rand = rand();
		t.text = out.str();
	}
	// A model holds either weights, n per problem, or support coefficients, nr_sv per problem. The
	// cast comes first so that the product is formed in size_t.
	if (m->w)
		t.model_bits.assign(m->w, m->w + (size_t)m->n * m->nr_problem);
	else
		t.model_bits.assign(m->sv_coef, m->sv_coef + (size_t)m->nr_sv * m->nr_problem);
	// Without probabilities prob_A is null and both vectors stay empty, which the caller checks.
	if (m->prob_A)
	{
		t.A.assign(m->prob_A, m->prob_A + m->nr_problem);
		t.B.assign(m->prob_B, m->prob_B + m->nr_problem);
	}
	return t;
}

void expect_same_bits(const std::vector<double> &a, const std::vector<double> &b, const std::string &what)
{
	// Guards the indexing below. A failed ASSERT leaves this helper alone, and the calling test
	// goes on.
	ASSERT_EQ(a.size(), b.size()) << what;
	for (size_t i = 0; i < a.size(); i++)
		EXPECT_TRUE(same_bits(a[i], b[i])) << what << " " << i << ": " << a[i] << " vs " << b[i];
}

TEST(KeptProbability, CrossValidationLeavesTheModelTheRandomSequenceAndTheTextAlone)
{
	const parameter params[] = {make_param(0, 0, 3, 0.5), make_param(1, 0, 3, 0.5), make_param(2, 0, 3, 0.5), make_param(0, 2, 3, 0.5)};
	for (const parameter &param : params)
	{
		const std::string name = "solver " + std::to_string(param.solver_type) + " kernel " +
		                         std::to_string(param.kernel_type);
		test_problem tp = three_classes();
		// Both runs use seed 5 and the same problem, so the probability flag is the one difference
		// between them. A training that altered the problem would show up here as well.
		const trained plain = train_after_seed(&tp.prob, param, false, 5);
		const trained with = train_after_seed(&tp.prob, param, true, 5);
		expect_same_bits(plain.model_bits, with.model_bits, name + ": the model");
		EXPECT_EQ(plain.next_rand, with.next_rand) << name;
		EXPECT_EQ(plain.text, with.text) << name;
		EXPECT_TRUE(plain.A.empty()) << name;
		ASSERT_EQ(3u, with.A.size()) << name;
		// Another random state before the call: the same sigmoids.
		const trained again = train_after_seed(&tp.prob, param, true, 99);
		expect_same_bits(with.A, again.A, name + ": A");
		expect_same_bits(with.B, again.B, name + ": B");
		// Strictly negative, unlike in the fit's own test: here both sides are present and the
		// decision values carry information, so a flat sigmoid would mean a failed fit.
		for (double A : with.A)
			EXPECT_LT(A, 0) << name;
	}
}

int constant_source()
{
	return 12345;
}

TEST(KeptProbability, TheCallersRandomSourceComesBack)
{
	test_problem tp = three_classes();
	const parameter param = make_param(0, 0, 3, 0.5);
	set_random_source(&constant_source);
	kept_holder m;
	{
		captured_output quiet;
		ASSERT_EQ(KEPT_OK, train_kept_model_probability(&tp.prob, &param, true, &m.m));
	}
	// set_random_source returns the source it replaces, so this one call both reads back what the
	// training left installed and resets it for the next test.
	EXPECT_EQ(&constant_source, set_random_source(nullptr));
}

struct stop_training
{
};
int check_calls, check_throw_at;
void counting_check()
{
	// The count is raised before the comparison, so the first call is number 1 and a
	// check_throw_at of 0 never throws.
	if (++check_calls == check_throw_at)
		throw stop_training();
}

// A check that throws in the cross-validation (after the model's own
// training) stops the call with its exception, no model and nothing
// allocated (the sanitizer build checks for leaks), and gives the caller
// its random source and message sink back.
TEST(KeptProbability, AThrowingCheckInTheCrossValidationLeavesNothing)
{
	for (const parameter &param : {make_param(0, 0, 3, 0.5), make_param(0, 2, 3, 0.5)})
	{
		test_problem tp = three_classes();
		const training_check previous = set_training_check(&counting_check);
		check_calls = 0;
		check_throw_at = 0;
		// The constant source makes each training draw the same numbers, so the calls counted in
		// this plain run are also those of the model's own training in the runs below.
		set_random_source(&constant_source);
		{
			kept_holder plain;
			captured_output quiet;
			ASSERT_EQ(KEPT_OK, train_kept_model(&tp.prob, &param, &plain.m));
		}
		const int model_calls = check_calls;
		for (int extra : {1, 7, 40})
		{
			check_calls = 0;
			// With extra = 1 the throw comes at the first check after the model's own training; 7
			// and 40 land deeper in the cross-validation.
			check_throw_at = model_calls + extra;
			set_random_source(&constant_source);
			captured_output out;
			// A non-null start value, never dereferenced: the null expected below then proves that
			// the call itself cleared the pointer.
			kept_model *m = reinterpret_cast<kept_model *>(&check_calls);
			EXPECT_THROW(train_kept_model_probability(&tp.prob, &param, true, &m), stop_training);
			EXPECT_EQ(nullptr, m);
			EXPECT_EQ(&constant_source, set_random_source(nullptr));
			// Reaches the capture only if the call gave the message sink back when the exception
			// passed through.
			info("after");
			EXPECT_EQ(out.str().substr(out.str().size() - 5), "after");
		}
		set_training_check(previous);
	}
}

TEST(KeptProbability, ProbabilitiesFollowTheSigmoidsAndSumToOne)
{
	// Zeroed and then pointed at arrays on the stack, so this model must not go into a holder or
	// be freed.
	kept_model m = kept_model();
	double label2[] = {-1, 1}, label3[] = {1, 2, 3};
	double A[] = {-2, -1, -3}, B[] = {0.5, 0, -0.25};
	m.prob_A = A;
	m.prob_B = B;

	m.nr_class = 2;
	m.nr_problem = 1;
	m.label = label2;
	const double value2[] = {0.75, -4, 0};
	double out2[6];
	kept_model_probabilities(&m, value2, 3, out2);
	for (int i = 0; i < 3; i++)
	{
		// Results lie class by class, so out2[3 + i] belongs to label 1, which gets the sigmoid;
		// label -1 gets the rest. The value 0.75 gives 1 / (1 + e^-1), about 0.731, against 0.269.
		EXPECT_DOUBLE_EQ(1 / (1 + std::exp(-2 * value2[i] + 0.5)), out2[3 + i]);
		EXPECT_DOUBLE_EQ(1, out2[i] + out2[3 + i]);
	}

	m.nr_class = m.nr_problem = 3;
	m.label = label3;
	// Problem k's values in column k; the last instance's sigmoids all underflow.
	const double value3[] = {1, -1, -900, 0, -2, -900, -1, 0.5, -900};
	double out3[9];
	kept_model_probabilities(&m, value3, 3, out3);
	for (int i = 0; i < 3; i++)
	{
		double sum = 0, raw_sum = 0, raw[3];
		for (int k = 0; k < 3; k++)
		{
			raw[k] = 1 / (1 + std::exp(A[k] * value3[k * 3 + i] + B[k]));
			raw_sum += raw[k];
			sum += out3[k * 3 + i];
		}
		EXPECT_NEAR(1, sum, 1e-15) << i;
		for (int k = 0; k < 3; k++)
		{
			// Each sigmoid is divided by the sum over the classes. Instance 0 has about 0.818, 0.5
			// and 0.060, which become 0.593, 0.363 and 0.044. For the last instance the exponents
			// are 900 and more, all three are 0, and each class gets 1/3 instead of 0 / 0.
			const double expected = raw_sum > 0 ? raw[k] / raw_sum : 1.0 / 3;
			EXPECT_NEAR(expected, out3[k * 3 + i], 1e-15) << i << " " << k;
		}
	}

	// A single class: probability 1.
	m.nr_class = m.nr_problem = 1;
	double out1[2];
	kept_model_probabilities(&m, value2, 2, out1);
	EXPECT_EQ(1.0, out1[0]);
	EXPECT_EQ(1.0, out1[1]);
}

TEST(KeptProbability, TinyTrainingSetsStillGetSigmoids)
{
	// With a single row, holding it out leaves nothing to train on, yet the call must succeed with
	// finite sigmoids.
	for (int l : {1, 2, 3, 7})
	{
		std::vector<double> y;
		std::vector<sparse_row> rows = random_rows(l, 4, 3, 3, &y);
		// Ensures a positive row whatever labels were drawn.
		y[0] = 1;
		test_problem tp(rows, y, {}, {}, 4);
		const parameter param = make_param(1, 0, 3, 0.5);
		kept_holder m;
		captured_output quiet;
		ASSERT_EQ(KEPT_OK, train_kept_model_probability(&tp.prob, &param, true, &m.m)) << l;
		ASSERT_NE(nullptr, m->prob_A) << l;
		EXPECT_TRUE(std::isfinite(m->prob_A[0]) && std::isfinite(m->prob_B[0])) << l;
	}
}

// ---------------------------------------------------------------------------
// The model file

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
	"instances 3\n"
	"labels 3 1 2 3\n"
	"weights\n"
	"0.5 -1 2\n"
	"0 0.25 -0\n";

kept_model *parse(const std::string &text, std::string *message)
{
	char error[model_file_message_size];
	kept_model *m = parse_model_text(text.data(), text.size(), "model.txt", error, sizeof error);
	*message = error;
	return m;
}

std::string text_of(const kept_model *m)
{
	size_t length = 0;
	char error[model_file_message_size];
	char *text = model_file_text(m, &length, error, sizeof error);
	// On failure the test is marked and the null text becomes an empty string, since constructing
	// a string from null is undefined.
	EXPECT_NE(nullptr, text) << error;
	std::string s(text ? text : "", length);
	free(text);
	return s;
}

TEST(ProbabilityModelFile, TheSigmoidsReadBackBitForBitAndOlderFilesStillRead)
{
	// Three pairs of A and B, one per class, chosen for what a careless round trip loses: the sign
	// of zero, the smallest subnormal, NaN and an infinity.
	const std::string with = std::string(linear_text_head) + "probability -1.5 0.25 -0 5e-324 nan -inf\nend\n";
	std::string message;
	kept_holder m;
	m.m = parse(with, &message);
	ASSERT_NE(nullptr, m.m) << message;
	ASSERT_NE(nullptr, m->prob_A);
	const double A[] = {-1.5, -0.0, NaN}, B[] = {0.25, 5e-324, -std::numeric_limits<double>::infinity()};
	for (int k = 0; k < 3; k++)
	{
		EXPECT_TRUE(same_bits(A[k], m->prob_A[k])) << k;
		EXPECT_TRUE(same_bits(B[k], m->prob_B[k])) << k;
	}
	EXPECT_EQ(with, text_of(m.m));

	const std::string without = std::string(linear_text_head) + "end\n";
	kept_holder old;
	old.m = parse(without, &message);
	ASSERT_NE(nullptr, old.m) << message;
	EXPECT_EQ(nullptr, old->prob_A);
	EXPECT_EQ(nullptr, old->prob_B);
	EXPECT_EQ(without, text_of(old.m));
}

TEST(ProbabilityModelFile, TrainedModelsKeepTheirSigmoidsThroughTheFile)
{
	for (const parameter &param : {make_param(1, 0, 3, 0.5), make_param(0, 2, 3, 0.5)})
	{
		test_problem tp = three_classes();
		kept_holder m;
		{
			captured_output quiet;
			ASSERT_EQ(KEPT_OK, train_kept_model_probability(&tp.prob, &param, true, &m.m));
		}
		const std::string text = text_of(m.m);
		std::string message;
		kept_holder back;
		back.m = parse(text, &message);
		ASSERT_NE(nullptr, back.m) << message;
		ASSERT_NE(nullptr, back->prob_A);
		for (int k = 0; k < m->nr_problem; k++)
		{
			EXPECT_TRUE(same_bits(m->prob_A[k], back->prob_A[k]));
			EXPECT_TRUE(same_bits(m->prob_B[k], back->prob_B[k]));
		}
		// Comparing the whole text covers the rest of the model too, not just the sigmoids.
		EXPECT_EQ(text, text_of(back.m));
	}
}

TEST(ProbabilityModelFile, RefusesAProbabilityLineThatDoesNotFit)
{
	const struct
	{
		const char *tail;
		const char *message;
	} cases[] = {
		{"probability -1 0 -1 0 -1\nend\n", "Error: model.txt line 16: sigmoid B missing"},
		{"probability -1 0 -1 0 -1 0 7\nend\n", "Error: model.txt line 16: extra text '7' after the sigmoids"},
		{"probability -1 0 x 0 -1 0\nend\n", "Error: model.txt line 16: sigmoid A 'x' is not a number"},
		{"probability -1 0 -1 0 -1 0\n", "Error: model.txt line 17: the file ends before the line 'end'"},
		{"probability -1 0 -1 0 -1 0\nprobability -1 0 -1 0 -1 0\nend\n",
		 "Error: model.txt line 17: expected 'end' here"},
		{"probabilities -1 0 -1 0 -1 0\nend\n", "Error: model.txt line 16: expected 'end' here"},
		{"", "Error: model.txt line 16: the file ends before the line 'end'"},
	};
	for (const auto &c : cases)
	{
		std::string message;
		kept_holder m;
		m.m = parse(std::string(linear_text_head) + c.tail, &message);
		EXPECT_EQ(nullptr, m.m) << c.tail;
		EXPECT_EQ(c.message, message) << c.tail;
	}
}

} // namespace
