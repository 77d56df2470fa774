// Tests of the trust-region Newton optimizer against small objectives whose
// behaviour can be worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tron.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const char kStartWarning[] = "WARNING: f or |g| is not finite at the starting point\n";
const char kTrialWarning[] = "WARNING: f, actred or prered is not finite\n";
const char kBoundary[] = "cg reaches trust region boundary\n";

std::string captured;
void capture(const char *text) { captured += text; }

// f(w) = offset + 1/2 w'Aw - b'w + c * sum w_i^4, with Hv using the Hessian
// at the last grad point scaled by hess_scale.  Every call is recorded; the
// hooks let a test replace values to craft a situation.
struct Probe : function
{
	struct Call
	{
		char kind; // 'N' get_nr_variable, 'F' fun, 'G' grad, 'H' Hv
		std::vector<double> at;
	};

	Probe(std::vector<std::vector<double>> A_, std::vector<double> b_, double c_ = 0)
		: A(std::move(A_)), b(std::move(b_)), c(c_), last_grad(b.size(), 0.0)
	{
	}

	int n() const { return static_cast<int>(b.size()); }

	double true_fun(const double *w) const
	{
		double f = offset;
		for (int i = 0; i < n(); i++)
		{
			double Aw = 0;
			for (int j = 0; j < n(); j++)
				Aw += A[i][j] * w[j];
			f += 0.5 * w[i] * Aw - b[i] * w[i] + c * w[i] * w[i] * w[i] * w[i];
		}
		return f;
	}

	void true_grad(const double *w, double *g) const
	{
		for (int i = 0; i < n(); i++)
		{
			g[i] = -b[i] + 4 * c * w[i] * w[i] * w[i];
			for (int j = 0; j < n(); j++)
				g[i] += A[i][j] * w[j];
		}
	}

	double fun(double *w) override
	{
		calls.push_back({'F', std::vector<double>(w, w + n())});
		double f = true_fun(w);
		return fun_hook ? fun_hook(w, f) : f;
	}

	void grad(double *w, double *g) override
	{
		calls.push_back({'G', std::vector<double>(w, w + n())});
		last_grad.assign(w, w + n());
		true_grad(w, g);
		if (grad_hook)
			grad_hook(g);
		grad_calls++;
	}

	void Hv(double *s, double *Hs) override
	{
		calls.push_back({'H', last_grad});
		for (int i = 0; i < n(); i++)
		{
			double v = 12 * c * last_grad[i] * last_grad[i] * s[i];
			for (int j = 0; j < n(); j++)
				v += A[i][j] * s[j];
			Hs[i] = hess_scale * v;
		}
	}

	int get_nr_variable() override
	{
		calls.push_back({'N', {}});
		return n();
	}

	std::string kinds() const
	{
		std::string k;
		for (const Call &call : calls)
			k += call.kind;
		return k;
	}

	double grad_norm(const double *w) const
	{
		std::vector<double> g(b.size());
		true_grad(w, g.data());
		double s = 0;
		for (double v : g)
			s += v * v;
		return std::sqrt(s);
	}

	std::vector<std::vector<double>> A;
	std::vector<double> b;
	double c;
	double offset = 0;
	double hess_scale = 1;
	std::function<double(const double *w, double f)> fun_hook;
	std::function<void(double *g)> grad_hook;
	std::vector<double> last_grad;
	std::vector<Call> calls;
	int grad_calls = 0;
};

// One-dimensional f = 1/2 a w^2 - b w + c w^4.
Probe scalar(double a, double b, double c = 0) { return Probe({{a}}, {b}, c); }

// A coupled, ill-conditioned SPD matrix: its Newton step is much longer than
// the first gradient, so the first radius is hit.
std::vector<std::vector<double>> coupled_matrix()
{
	const double L[4][4] = {{1, 0, 0, 0}, {0.5, 0.3, 0, 0}, {0.2, -0.4, 0.2, 0}, {0.1, 0.3, -0.2, 0.1}};
	std::vector<std::vector<double>> A(4, std::vector<double>(4, 0.0));
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++)
			for (int k = 0; k < 4; k++)
				A[i][j] += L[i][k] * L[j][k];
	return A;
}

struct IterLine
{
	int k;
	double act, pre, delta, f, gnorm;
	int cg;
};

std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size())
	{
		size_t end = text.find('\n', start);
		EXPECT_NE(end, std::string::npos) << "message without newline";
		if (end == std::string::npos)
			end = text.size() - 1;
		lines.push_back(text.substr(start, end - start + 1));
		start = end + 1;
	}
	return lines;
}

const char kIterFormat[] = "iter %2d act %5.3e pre %5.3e delta %5.3e f %5.3e |g| %5.3e CG %3d\n";

// Parses an iteration line; it must print back exactly as it was read.
bool parse_iter_line(const std::string &line, IterLine *it)
{
	if (sscanf(line.c_str(), "iter %d act %lf pre %lf delta %lf f %lf |g| %lf CG %d", &it->k, &it->act, &it->pre,
	           &it->delta, &it->f, &it->gnorm, &it->cg) != 7)
		return false;
	char again[256];
	snprintf(again, sizeof again, kIterFormat, it->k, it->act, it->pre, it->delta, it->f, it->gnorm, it->cg);
	return line == again;
}

bool is_iter_line(const std::string &line)
{
	IterLine it;
	return parse_iter_line(line, &it);
}

std::vector<IterLine> iter_lines(const std::string &text)
{
	std::vector<IterLine> out;
	for (const std::string &line : split_lines(text))
	{
		if (line.compare(0, 5, "iter ") != 0)
			continue;
		IterLine it{};
		EXPECT_TRUE(parse_iter_line(line, &it)) << line;
		out.push_back(it);
	}
	return out;
}

class TronTest : public ::testing::Test
{
protected:
	void SetUp() override { captured.clear(); }

	// Runs TRON on p into w (pre-filled with junk, which must be overwritten).
	std::vector<double> run(Probe &p, double eps = 1e-10, int max_iter = 1000)
	{
		std::vector<double> w(p.b.size(), 7.0);
		TRON solver(&p, eps, max_iter);
		solver.set_print_string(capture);
		solver.tron(w.data());
		return w;
	}
};

struct FirstStepCase
{
	const char *name;
	double a;
	const char *line;
};

void PrintTo(const FirstStepCase &c, std::ostream *os) { *os << c.name; }

class TronFirstStep : public TronTest, public ::testing::WithParamInterface<FirstStepCase>
{
};

TEST_P(TronFirstStep, PrintsExactLineAndStopsAtMinimum)
{
	// f = a w^2/2 - w: the first radius is |g0| = 1, and the single CG step
	// s = 1/a lands on the minimum.
	const FirstStepCase &c = GetParam();
	Probe p = scalar(c.a, 1);
	std::vector<double> w = run(p, 0.1);
	EXPECT_EQ(captured, c.line);
	EXPECT_EQ(w[0], 1 / c.a);
}

INSTANTIATE_TEST_SUITE_P(
	, TronFirstStep,
	::testing::Values(
		FirstStepCase{"StepOnBoundary", 1,
		              "iter  1 act 5.000e-01 pre 5.000e-01 delta 1.000e+00 f 0.000e+00 |g| 1.000e+00 CG   1\n"},
		// The radius is first capped at |s| = 1/2, so the growth rule keeps
		// 1/2 instead of the initial 1.
		FirstStepCase{"StepInside", 2,
		              "iter  1 act 2.500e-01 pre 2.500e-01 delta 5.000e-01 f 0.000e+00 |g| 1.000e+00 CG   1\n"}),
	[](const ::testing::TestParamInfo<FirstStepCase> &i) { return i.param.name; });

TEST_F(TronTest, CgStopsAtTenthOfGradientNorm)
{
	// From r = g0 = -(1, 1), one CG step leaves |r| = 0.067 < 0.1 |g0| with
	// A = diag(1, 1.1), but 0.28 with diag(1, 1.5), which needs a second.
	const struct
	{
		double a2;
		int cg;
	} cases[] = {{1.1, 1}, {1.5, 2}};
	for (const auto &c : cases)
	{
		captured.clear();
		Probe p({{1, 0}, {0, c.a2}}, {1, 1});
		run(p, 1e-12);
		std::vector<IterLine> its = iter_lines(captured);
		ASSERT_FALSE(its.empty()) << c.a2;
		EXPECT_EQ(its[0].cg, c.cg) << c.a2;
		EXPECT_EQ(captured.find(kBoundary), std::string::npos) << c.a2;
	}
}

TEST_F(TronTest, DefaultHookWritesToStdout)
{
	Probe p = scalar(1, 1);
	double w = 0;
	TRON solver(&p, 0.1, 1000);
	testing::internal::CaptureStdout();
	solver.tron(&w);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
	          "iter  1 act 5.000e-01 pre 5.000e-01 delta 1.000e+00 f 0.000e+00 |g| 1.000e+00 CG   1\n");
}

TEST_F(TronTest, CoupledQuadraticReachesTolerance)
{
	std::vector<double> b = {1, -1, 2, 0.5};
	Probe p(coupled_matrix(), b);
	const double eps = 1e-10;
	std::vector<double> w = run(p, eps);

	const double gnorm0 = p.grad_norm(std::vector<double>(4, 0.0).data());
	EXPECT_LE(p.grad_norm(w.data()), eps * gnorm0);
	EXPECT_EQ(captured.find("WARNING"), std::string::npos) << captured;
	EXPECT_NE(captured.find(kBoundary), std::string::npos) << "first radius should be hit";
	for (const std::string &line : split_lines(captured))
		EXPECT_TRUE(line == kBoundary || is_iter_line(line)) << line;
	std::vector<IterLine> its = iter_lines(captured);
	ASSERT_FALSE(its.empty());
	EXPECT_EQ(its.front().k, 1);
	EXPECT_EQ(its.front().gnorm, 2.5);
}

TEST_F(TronTest, CallOrderFollowsAcceptance)
{
	// A quartic term makes the quadratic model overshoot, so some attempts
	// are rejected; Hv depends on the last grad point.
	Probe p(coupled_matrix(), {1, -1, 2, 0.5}, 2.0);
	std::vector<double> w = run(p, 1e-4);
	const std::vector<Probe::Call> &calls = p.calls;

	ASSERT_GE(calls.size(), 3u);
	EXPECT_EQ(p.kinds().substr(0, 3), "NFG");
	EXPECT_EQ(calls[1].at, std::vector<double>(4, 0.0));
	EXPECT_EQ(calls[2].at, std::vector<double>(4, 0.0));

	// The rest is a sequence of attempts: N H* F [G], G at the F point.
	std::vector<bool> accepted;
	std::vector<double> current(4, 0.0);
	size_t i = 3;
	while (i < calls.size())
	{
		ASSERT_EQ(calls[i].kind, 'N') << "attempt must start in trcg at call " << i;
		i++;
		while (i < calls.size() && calls[i].kind == 'H')
		{
			EXPECT_EQ(calls[i].at, current) << "Hv must use the accepted point";
			i++;
		}
		ASSERT_LT(i, calls.size());
		ASSERT_EQ(calls[i].kind, 'F') << "call " << i;
		EXPECT_NE(calls[i].at, current) << "trial point equals current point";
		const std::vector<double> &trial = calls[i].at;
		i++;
		bool acc = i < calls.size() && calls[i].kind == 'G';
		if (acc)
		{
			EXPECT_EQ(calls[i].at, trial);
			current = trial;
			i++;
		}
		accepted.push_back(acc);
	}
	EXPECT_EQ(w, current);

	// Every attempt prints one line; only accepted attempts advance k.
	std::vector<IterLine> its = iter_lines(captured);
	ASSERT_EQ(its.size(), accepted.size());
	int rejected = 0;
	for (size_t a = 0; a < its.size(); a++)
	{
		EXPECT_EQ(its[a].k, a == 0 ? 1 : its[a - 1].k + (accepted[a - 1] ? 1 : 0)) << "attempt " << a;
		rejected += accepted[a] ? 0 : 1;
	}
	EXPECT_GT(rejected, 0);
	EXPECT_TRUE(accepted.back()) << "the run should end at the tolerance";
	EXPECT_EQ(captured.find("WARNING"), std::string::npos) << captured;

	// At most one boundary line per attempt, just before its iteration line.
	std::vector<std::string> lines = split_lines(captured);
	for (size_t l = 0; l < lines.size(); l++)
		if (lines[l] == kBoundary)
		{
			ASSERT_LT(l + 1, lines.size());
			EXPECT_TRUE(is_iter_line(lines[l + 1])) << "line " << l + 1;
		}
}

TEST_F(TronTest, RejectedAttemptShrinksRadiusAndRepeatsK)
{
	// f = w^2/2 - w + 10 w^4: the full step s = 1 raises f to 9.5 and is
	// rejected; the radius drops to max(alpha, 1/4)*|s| = 1/4 and the retry
	// ends on that boundary.
	Probe p = scalar(1, 1, 10);
	run(p, 1e-8);
	std::vector<std::string> lines = split_lines(captured);
	ASSERT_GE(lines.size(), 3u);
	EXPECT_EQ(lines[0], "iter  1 act -9.500e+00 pre 5.000e-01 delta 2.500e-01 f 0.000e+00 |g| 1.000e+00 CG   1\n");
	EXPECT_EQ(lines[1], kBoundary);
	EXPECT_EQ(lines[2], "iter  1 act 1.797e-01 pre 2.188e-01 delta 4.444e-01 f 0.000e+00 |g| 1.000e+00 CG   1\n");
	EXPECT_EQ(p.kinds().substr(0, 9), "NFGNHFNHF") << "first trial rejected without grad";
}

TEST_F(TronTest, ActredEqualToThresholdIsRejected)
{
	// f = w^2/2 - w, prered of the first step is 1/2; the first trial value
	// is forged so that actred == 1e-4 * prered exactly.
	Probe p = scalar(1, 1);
	int trials = 0;
	p.fun_hook = [&](const double *w, double f) { return w[0] != 0 && trials++ == 0 ? -(1e-4 * 0.5) : f; };
	run(p, 1e-8);
	std::vector<IterLine> its = iter_lines(captured);
	ASSERT_GE(its.size(), 2u);
	EXPECT_EQ(split_lines(captured)[0].substr(0, 32), "iter  1 act 5.000e-05 pre 5.000e");
	EXPECT_EQ(its[1].k, 1);
	EXPECT_EQ(p.kinds().substr(0, 7), "NFGNHFN");
}

TEST_F(TronTest, StopsAfterMaxIterAcceptedSteps)
{
	Probe p(coupled_matrix(), {1, -1, 2, 0.5}, 2.0);
	std::vector<double> w = run(p, 1e-12, 2);
	EXPECT_EQ(p.grad_calls, 1 + 2);
	EXPECT_EQ(captured.find("WARNING"), std::string::npos) << captured;
	EXPECT_EQ(iter_lines(captured).back().k, 2);
	EXPECT_EQ(w, p.calls.back().at) << "last call is the grad of the last accepted step";
}

struct NoIterationCase
{
	const char *name;
	double b;
	double eps;
	int max_iter;
};

void PrintTo(const NoIterationCase &c, std::ostream *os) { *os << c.name; }

class TronNoIteration : public TronTest, public ::testing::WithParamInterface<NoIterationCase>
{
};

TEST_P(TronNoIteration, RunsNothingAndPrintsNothing)
{
	const NoIterationCase &c = GetParam();
	Probe p({{2, 1}, {1, 2}}, {c.b, -c.b});
	std::vector<double> w = run(p, c.eps, c.max_iter);
	EXPECT_EQ(captured, "");
	EXPECT_EQ(w, std::vector<double>(2, 0.0));
	EXPECT_EQ(p.kinds(), "NFG");
}

INSTANTIATE_TEST_SUITE_P(, TronNoIteration,
                         ::testing::Values(NoIterationCase{"ZeroFirstGradient", 0, 0.1, 1000},
                                           NoIterationCase{"MaxIterZero", 1, 0.1, 0},
                                           NoIterationCase{"MaxIterNegative", 1, 0.1, -3},
                                           NoIterationCase{"EpsOne", 1, 1.0, 1000},
                                           NoIterationCase{"EpsAboveOne", 1, 2.5, 1000}),
                         [](const ::testing::TestParamInfo<NoIterationCase> &i) { return i.param.name; });

struct EndingCase
{
	const char *name;
	std::function<Probe()> make;
	int iter_lines;
	std::string tail; // the output ends with this text (empty: no output)
	double w;         // final (one-dimensional) point
};

void PrintTo(const EndingCase &c, std::ostream *os) { *os << c.name; }

class TronEnding : public TronTest, public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P(TronEnding, EndsWithMessageAtLastAcceptedPoint)
{
	const EndingCase &c = GetParam();
	Probe p = c.make();
	std::vector<double> w = run(p, 1e-12);
	EXPECT_EQ(iter_lines(captured).size(), static_cast<size_t>(c.iter_lines)) << captured;
	ASSERT_GE(captured.size(), c.tail.size());
	EXPECT_EQ(captured.substr(captured.size() - c.tail.size()), c.tail) << captured;
	if (c.tail.empty())
	{
		EXPECT_EQ(captured, "");
	}
	EXPECT_EQ(w[0], c.w);
}

INSTANTIATE_TEST_SUITE_P(
	, TronEnding,
	::testing::Values(
		// Tiny curvature: the boundary step of length 1e17 is accepted with
		// f about -1e34.
		EndingCase{"FBelowBound", [] { return scalar(1e-3, 1e17); }, 1,
		           std::string(kBoundary) + "iter  1 act 9.995e+33 pre 9.995e+33 delta 4.000e+17 "
		                                    "f 0.000e+00 |g| 1.000e+17 CG   1\nWARNING: f < -1.0e+32\n",
		           1e17},
		// Flat f with negative model curvature: prered < 0, actred == 0;
		// the step is accepted (0 > 1e-4 * prered) and then the run ends.
		EndingCase{"ActredAndPreredNotPositive",
		           [] {
			           Probe p = scalar(1, 1);
			           p.hess_scale = -1;
			           p.fun_hook = [](const double *, double) { return 0.0; };
			           p.grad_hook = [](double *g) { g[0] = -1; };
			           return p;
		           },
		           1,
		           "iter  1 act 0.000e+00 pre -5.000e-01 delta 4.000e+00 f 0.000e+00 |g| 1.000e+00 CG   1\n"
		           "WARNING: actred and prered <= 0\n",
		           -1},
		// A huge constant swallows the decrease: actred == 0, prered tiny
		// relative to f; the attempt is rejected.
		EndingCase{"ActredAndPreredTooSmall",
		           [] {
			           Probe p = scalar(1, 1e-3);
			           p.offset = 1e20;
			           return p;
		           },
		           1, "WARNING: actred and prered too small\n", 0},
		// Singular Hessian: CG's step length is infinite, the step leaves
		// every radius and the boundary formula gives NaN; the NaN trial
		// ends the run (TronTest.SingularHessianReachesTheBoundary).
		EndingCase{"SingularHessian",
		           [] {
			           Probe p = scalar(1, 1);
			           p.hess_scale = 0;
			           return p;
		           },
		           1, std::string(" CG   1\n") + kTrialWarning, 0},
		EndingCase{"NaNAtTrialPoint",
		           [] {
			           Probe p = scalar(1, 1);
			           p.fun_hook = [](const double *w, double f) { return w[0] != 0 ? kNaN : f; };
			           return p;
		           },
		           1, std::string(" CG   1\n") + kTrialWarning, 0},
		// fnew = -inf gives actred = +inf: the step is accepted, and the
		// new f stops the run at the bound.
		EndingCase{"MinusInfAtTrialPoint",
		           [] {
			           Probe p = scalar(1, 1, 0.1);
			           p.fun_hook = [](const double *w, double f) { return w[0] != 0 ? -kInf : f; };
			           return p;
		           },
		           1,
		           "iter  1 act   inf pre 5.000e-01 delta 4.000e+00 f 0.000e+00 |g| 1.000e+00 CG   1\n"
		           "WARNING: f < -1.0e+32\n",
		           1},
		// f = -inf at the start: every trial is rejected (actred = -inf) and
		// the bound ends the run after the first.
		EndingCase{"MinusInfAtStart",
		           [] {
			           Probe p = scalar(1, 1);
			           p.fun_hook = [](const double *w, double f) { return w[0] == 0 ? -kInf : f; };
			           return p;
		           },
		           1, " CG   1\nWARNING: f < -1.0e+32\n", 0},
		// +inf everywhere: actred = inf - inf is NaN at the first trial.
		EndingCase{"InfEverywhere",
		           [] {
			           Probe p = scalar(1, 1);
			           p.fun_hook = [](const double *, double) { return kInf; };
			           return p;
		           },
		           1, std::string(" CG   1\n") + kTrialWarning, 0},
		// An infinite first gradient meets the tolerance test (inf <= eps *
		// inf): no iteration and no message.
		EndingCase{"InfFirstGradient",
		           [] {
			           Probe p = scalar(1, 1);
			           p.grad_hook = [](double *g) { g[0] = -kInf; };
			           return p;
		           },
		           0, "", 0},
		// A NaN gradient after the first accepted step: CG stops at once
		// (CG 0), the prediction is NaN.
		EndingCase{"NaNGradientAfterAcceptance",
		           [] {
			           Probe p = scalar(1, 1, 0.1);
			           auto n = std::make_shared<int>(0);
			           p.grad_hook = [n](double *g) {
				           if ((*n)++ > 0)
					           g[0] = kNaN;
			           };
			           return p;
		           },
		           2, std::string(" CG   0\n") + kTrialWarning, 1}),
	[](const ::testing::TestParamInfo<EndingCase> &i) { return i.param.name; });

TEST_F(TronTest, SingularHessianReachesTheBoundary)
{
	Probe p = scalar(1, 1);
	p.hess_scale = 0;
	run(p);
	EXPECT_EQ(split_lines(captured).front(), kBoundary) << captured;
	EXPECT_EQ(p.kinds(), "NFGNHF") << "the NaN trial is not accepted";
}

TEST_F(TronTest, InfiniteTrialIsRejectedAndShrinksTheRadius)
{
	// The first trial overflows (fnew = +inf, actred = -inf): an ordinary
	// rejection, alpha = max(1/4, -0.5 gs / inf) = 1/4 and the radius drops
	// to 1/4; the run goes on from the same point to the minimum w = 1.
	Probe p = scalar(1, 1);
	int trials = 0;
	p.fun_hook = [&](const double *w, double f) { return w[0] != 0 && trials++ == 0 ? kInf : f; };
	std::vector<double> w = run(p);
	std::vector<std::string> lines = split_lines(captured);
	ASSERT_GE(lines.size(), 3u) << captured;
	EXPECT_EQ(lines[0], "iter  1 act  -inf pre 5.000e-01 delta 2.500e-01 f 0.000e+00 |g| 1.000e+00 CG   1\n");
	EXPECT_EQ(lines[1], kBoundary);
	EXPECT_EQ(lines[2].substr(0, 8), "iter  1 ");
	EXPECT_EQ(p.kinds().substr(0, 9), "NFGNHFNHF") << "first trial rejected without grad";
	EXPECT_EQ(p.calls[8].at, std::vector<double>{0.25});
	EXPECT_EQ(captured.find("WARNING"), std::string::npos) << captured;
	EXPECT_NEAR(w[0], 1.0, 1e-9);
}

struct StartCase
{
	const char *name;
	double f;  // value returned by fun
	double g0; // first gradient entry (the second is 0)
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class TronBadStart : public TronTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(TronBadStart, WarnsAndLeavesZeros)
{
	const StartCase &c = GetParam();
	Probe p({{2, 1}, {1, 2}}, {1, 0});
	p.fun_hook = [&](const double *, double) { return c.f; };
	p.grad_hook = [&](double *g) { g[0] = c.g0; };
	std::vector<double> w = run(p);
	EXPECT_EQ(captured, kStartWarning);
	EXPECT_EQ(w, std::vector<double>(2, 0.0));
	EXPECT_EQ(p.kinds(), "NFG");
}

INSTANTIATE_TEST_SUITE_P(, TronBadStart,
                         ::testing::Values(StartCase{"NaNObjective", kNaN, -1},
                                           StartCase{"NaNObjectiveZeroGradient", kNaN, 0},
                                           StartCase{"NaNGradient", 1, kNaN},
                                           StartCase{"NaNGradientInfObjective", kInf, kNaN}),
                         [](const ::testing::TestParamInfo<StartCase> &i) { return i.param.name; });

} // namespace
