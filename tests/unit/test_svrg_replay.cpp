// SVRG's logged dense pass against the plain loop: the same bits of every
// weight, of scale, of the iteration lines and of the predictions, for
// every instruction set, thread count, log length and tile size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "QUELB_kernel.h"
#include "svrg.h"
#include "test_problem.h"
#include "thread_count.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();

// A quiet NaN with a payload of its own, unlike the one arithmetic makes.
double nan_with_payload(uint64_t payload)
{
	const uint64_t bits = 0x7FF8000000000000ull | payload;
	double v;
	std::memcpy(&v, &bits, sizeof v);
	return v;
}

std::string bits_of(const std::vector<double> &v)
{
	std::string s;
	char buf[24];
	for (double x : v)
	{
		uint64_t b;
		std::memcpy(&b, &x, sizeof b);
		snprintf(buf, sizeof buf, "%016llx ", (unsigned long long)b);
		s += buf;
	}
	return s;
}

// The settings the logged path is run with: every available instruction
// set, one to eight threads, logs from a single step (a replay every step)
// to longer than a run, tiles of one group and of a few.
std::vector<replay_settings> all_settings()
{
	std::vector<replay_settings> out;
	for (int isa : {REPLAY_SCALAR, REPLAY_SSE2, REPLAY_AVX})
	{
		if (!replay_isa_available((replay_isa)isa))
			continue;
		for (int threads : {1, 2, 3, 8})
			for (int log_steps : {1, 2, 5, 64})
				for (int tile : {32, 96})
				{
					replay_settings s;
					s.isa = isa;
					s.threads = threads;
					s.log_steps = log_steps;
					s.tile_weights = tile;
					out.push_back(s);
				}
	}
	return out;
}

std::string describe(const replay_settings &s)
{
	return "isa " + std::to_string(s.isa) + ", threads " + std::to_string(s.threads) + ", log " +
	       std::to_string(s.log_steps) + ", tile " + std::to_string(s.tile_weights);
}

// --- single steps from a given state ------------------------------------------

// A state of the solver and the steps to take from it: instance i of the
// rows with step size step.
struct step_case
{
	const char *name;
	int n;
	double theta;
	double scale;
	std::vector<double> w, dense, snapshot;
	std::vector<sparse_row> rows;
	std::vector<double> labels;
	std::vector<std::pair<int, double>> steps;
};

// n weights spread over a range of values, with the special values put in.
std::vector<double> spread(int n, double a, double b, std::vector<std::pair<int, double>> special = {})
{
	std::vector<double> v(n);
	for (int k = 0; k < n; k++)
		v[k] = a + (b - a) * ((k * 37) % n) / n;
	for (auto &s : special)
		v[s.first] = s.second;
	return v;
}

// Rows over n features, each holding the listed features with values.
std::vector<sparse_row> rows_over(int n, int count, int per_row, unsigned seed)
{
	std::vector<double> labels;
	return random_rows(count, n, per_row, seed, &labels);
}

std::vector<std::pair<int, double>> repeat(int count, int rows, double step)
{
	std::vector<std::pair<int, double>> s;
	for (int t = 0; t < count; t++)
		s.push_back({(t * 7) % rows, step});
	return s;
}

std::vector<step_case> step_cases()
{
	const int n = 100;  // three groups of 32 weights and a short tail
	std::vector<step_case> c;
	const std::vector<double> labels = {1, -1, 1, 1, -1, -1, 1, -1, 1, -1};
	c.push_back({"renorms in the middle of the log", n, 0.2, 1.0, spread(n, -1, 1), spread(n, -0.3, 0.4),
	             spread(n, -0.5, 0.5), rows_over(n, 10, 20, 3), labels, repeat(40, 10, 0.3)});
	{
		// scale 50000 doubled is 100000 exactly, no renorm; once more is one.
		step_case s{"scale reaches 100000 exactly", n, 0.2, 50000.0, spread(n, -1, 1),
		            spread(n, -0.3, 0.4), spread(n, -0.5, 0.5), rows_over(n, 10, 20, 4), labels,
		            repeat(2, 10, 0.5)};
		c.push_back(s);
		s.name = "scale just above 100000";
		s.scale = std::nextafter(50000.0, 1e9);
		c.push_back(s);
	}
	// theta 1.5 with small margins: every dloss is 0, so b is 0; a few big
	// rows step out of the band.
	{
		step_case s{"b = 0 steps", n, 1.5, 3.0, spread(n, -0.01, 0.01), spread(n, -0.3, 0.4),
		            spread(n, -0.01, 0.01), rows_over(n, 10, 20, 5), labels, repeat(30, 10, 0.2)};
		for (auto &e : s.rows[3])
			e.second *= 1e4;
		c.push_back(s);
	}
	{
		const double nan_a = nan_with_payload(0x1234), nan_b = nan_with_payload(0x77);
		step_case s{"NaN and infinite weights", n, 0.2, 2.0,
		            spread(n, -1, 1, {{0, NAN}, {5, INF}, {40, -INF}, {63, nan_a}, {99, nan_b}}),
		            spread(n, -0.3, 0.4, {{1, nan_b}, {5, -INF}, {33, INF}, {63, nan_b}, {64, NAN}}),
		            spread(n, -0.5, 0.5, {{7, INF}}), rows_over(n, 10, 20, 6), labels,
		            repeat(40, 10, 0.3)};
		if (s.rows[2].back().first == n)
			s.rows[2].back().second = nan_a;
		else
			s.rows[2].push_back({n, nan_a});
		c.push_back(s);
	}
	{
		// Rows longer than the gathering of their weights (64) and rows
		// that list a feature twice, next to each other and apart.
		step_case s{"long rows, features listed twice", n, 0.2, 1.0, spread(n, -1, 1), spread(n, -0.3, 0.4),
		            spread(n, -0.5, 0.5), rows_over(n, 10, 80, 8), labels, repeat(40, 10, 0.3)};
		for (sparse_row &r : s.rows)
		{
			r.insert(r.begin() + 1, r[1]);
			r.push_back(r[3]);
		}
		c.push_back(s);
	}
	c.push_back({"negative steps", n, 0.2, 1.0, spread(n, -1, 1), spread(n, -0.3, 0.4),
	             spread(n, -0.5, 0.5), rows_over(n, 10, 20, 7), labels, repeat(25, 10, -0.4)});
	return c;
}

// Runs the case's steps on a fresh solver, plain or logged; returns w and
// scale.
std::vector<double> run_steps(const step_case &c, const replay_settings *logged)
{
	std::vector<double> w = c.w;
	svrg s(c.n, 1.5, 0.7, c.theta, 0.1, 1e-3, 1, w.data());
	s.scale = c.scale;
	for (int k = 0; k < c.n; k++)
	{
		s.dense_term[k] = c.dense[k];
		s.w_snapshot[k] = c.snapshot[k];
	}
	std::vector<std::vector<feature_node>> nodes;
	for (const sparse_row &r : c.rows)
		nodes.push_back(test_problem::to_nodes(r));
	if (logged)
		s.dense_pass.reset(new logged_dense_pass(c.n, *logged));
	for (auto &st : c.steps)
		s.train_svrg_one(nodes[st.first].data(), c.labels[st.first], st.second);
	s.dense_pass->catch_up(s);
	w.push_back(s.scale);
	return w;
}

TEST(SvrgReplay, StepsGiveThePlainLoopsBits)
{
	for (const step_case &c : step_cases())
	{
		const std::string plain = bits_of(run_steps(c, nullptr));
		for (const replay_settings &s : all_settings())
			ASSERT_EQ(bits_of(run_steps(c, &s)), plain) << c.name << ", " << describe(s);
	}
}

// The cases do reach what they are named for.
TEST(SvrgReplay, StepCasesReachTheirConditions)
{
	for (const step_case &c : step_cases())
	{
		std::vector<double> w = run_steps(c, nullptr);
		if (std::string(c.name) == "scale reaches 100000 exactly")
		{
			EXPECT_EQ(w.back(), 1.0);  // the second step renormed, the first did not
		}
		bool special = false;
		for (double x : w)
			special |= !std::isfinite(x);
		EXPECT_EQ(special, std::string(c.name) == "NaN and infinite weights") << c.name;
	}
	std::vector<double> w(1, 0.0);
	svrg s(1, 1.0, 1.0, 0.2, 0.5, 1e-3, 1, w.data());
	s.w_snapshot[0] = s.dense_term[0] = 0;
	feature_node empty[] = {{-1, 0}};
	s.scale = 50000.0;
	s.train_svrg_one(empty, 1, 0.5);
	EXPECT_EQ(s.scale, 100000.0);
}

// --- whole runs -------------------------------------------------------------

struct run_case
{
	const char *name;
	int l, n, per_row;
	unsigned seed;
	int times;
	double lambda, mu, theta;
	bool windows_draw;
};

const run_case RUNS[] = {
	{"one pass per iteration", 60, 150, 12, 11, 1, 1, 1, 0.2, false},
	{"three passes per iteration", 40, 70, 9, 12, 3, 2, 0.5, 0.3, false},
	{"the Windows shuffle draw", 60, 150, 12, 13, 2, 1, 1, 0.2, true},
	{"more instances than features", 200, 40, 6, 14, 1, 0.5, 2, 0.1, false},
	{"negative lambda", 50, 90, 10, 15, 1, -0.5, 1, 0.2, false},
	// Fourteen passes at step 1/60: scale grows past 100000 within the
	// first iteration, so it renorms between two replays.
	{"a renorm within an iteration", 60, 60, 8, 16, 14, 1, 1, 0.2, false},
};

struct run_result
{
	std::vector<double> w;
	std::string text;
};

run_result run(const run_case &c, const replay_settings *logged)
{
	std::vector<double> labels;
	auto rows = random_rows(c.l, c.n, c.per_row, c.seed, &labels);
	test_problem tp(rows, labels, {}, {}, c.n, c.lambda, c.mu, c.theta);
	run_result r;
	r.w.assign(c.n, 0.0);
	const double m = c.l > c.n ? c.l : c.n;
	svrg s(c.n, c.lambda, c.mu, c.theta, 1.0 / m, 1e-9 / m, c.times, r.w.data());
	s.max_iter = 12;
	s.dense.how = logged ? svrg_dense_choice::LOGGED : svrg_dense_choice::PLAIN;
	if (logged)
		s.dense.replay = *logged;
	if (c.windows_draw)  // fed 15-bit values, as the Windows rand() gives
		s.draw = [](int k, random_source) {
			return shuffle_draw_windows(k, []() { return rand() % 32768; });
		};
	captured_output out;
	srand(c.seed);
	s.train_svrg(&tp.prob);
	r.text = out.str();
	return r;
}

TEST(SvrgReplay, RunsGiveThePlainLoopsWeightsAndLines)
{
	const run_case &renorming = RUNS[sizeof RUNS / sizeof RUNS[0] - 1];
	ASSERT_GT(std::pow(1.0 / (1.0 - 1.0 / renorming.n), renorming.l * renorming.times), 100000.0);
	for (const run_case &c : RUNS)
	{
		const run_result plain = run(c, nullptr);
		ASSERT_NE(plain.text.find("iter 3 "), std::string::npos) << c.name << plain.text;
		for (const replay_settings &s : all_settings())
		{
			if (s.tile_weights != 32 || s.log_steps == 2 || s.threads == 2 ||
			    (s.log_steps == 1 && s.threads > 1))
				continue;  // enough for whole runs; the steps test covers the rest
			const run_result fast = run(c, &s);
			ASSERT_EQ(bits_of(fast.w), bits_of(plain.w)) << c.name << ", " << describe(s);
			ASSERT_EQ(fast.text, plain.text) << c.name << ", " << describe(s);
		}
	}
}

// Through train and the prediction, with the thread count of the shared
// rule and the default log: the model and its messages are the plain
// loop's.
TEST(SvrgReplay, TrainAndPredictionsGiveThePlainLoopsBits)
{
	std::vector<double> labels, test_labels;
	auto rows = random_rows(120, 300, 20, 21, &labels);
	auto test_rows = random_rows(40, 300, 20, 22, &test_labels);
	test_problem tp(rows, labels, test_rows, test_labels, 300, 2, 1, 0.2);
	parameter p = parameter();
	p.solver_type = 2;
	p.eps = 0.01;
	p.times = 2;
	auto train_with = [&](bool plain) {
		svrg_dense.how = plain ? svrg_dense_choice::PLAIN : svrg_dense_choice::LOGGED;
		svrg_dense.replay.tile_weights = 64;
		captured_output out;
		srand(5);
		model_holder m(train(&tp.prob, &p));
		svrg_dense = svrg_dense_choice();
		std::vector<double> all(m->w, m->w + 300);
		all.insert(all.end(), m->pre, m->pre + 40);
		all.insert(all.end(), m->pre_value, m->pre_value + 40);
		all.push_back(m->acc);
		return bits_of(all) + out.str();
	};
	const std::string plain = train_with(true);
	EXPECT_NE(plain.find("Accuracy = "), std::string::npos);
	for (const char *threads : {"1", "2", "3", "8"})
	{
		const call_threads count(atoi(threads));
		EXPECT_EQ(train_with(false), plain) << threads;
	}
}

// The log serves large problems by default, any problem of two or more
// weights on request, and never one weight.
TEST(SvrgReplay, ChoiceOfTheDensePass)
{
	typedef svrg_dense_choice c;
	const struct
	{
		c::mode how;
		int n;
		bool logged;
	} cases[] = {
		{c::BY_SIZE, c::LOG_FROM_WEIGHTS - 1, false}, {c::BY_SIZE, c::LOG_FROM_WEIGHTS, true},
		{c::LOGGED, 2, true}, {c::LOGGED, 1, false}, {c::PLAIN, 1 << 20, false},
	};
	for (const auto &k : cases)
	{
		c choice;
		choice.how = k.how;
		EXPECT_EQ(choice.logged(k.n), k.logged) << k.how << " " << k.n;
	}
}

// --- the replay loops alone ------------------------------------------------------

// Weights with stamps all over the log, renorms in it, special values:
// every instruction set's loops, over a range and over gathered weights,
// give the scalar loop's bits.
TEST(SvrgReplay, LoopsGiveTheScalarBits)
{
	const int n = 203, steps = 40;
	std::vector<double> factor(steps), divisor(steps, 0.0);
	std::vector<int> renorm;
	for (int u = 0; u < steps; u++)
		factor[u] = 0.01 * (u + 1) * (u % 3 ? 1 : -1);
	for (int u : {0, 13, 14, 39})
	{
		divisor[u] = 100000.5 + u;
		renorm.push_back(u);
	}
	factor[20] = INF;
	const svrg_step_log log{factor.data(), divisor.data(), renorm.data(), (int)renorm.size(), steps};
	std::vector<double> w0 = spread(n, -2, 2, {{3, NAN}, {50, INF}, {51, nan_with_payload(9)}});
	std::vector<double> d = spread(n, -1, 1, {{4, NAN}, {51, nan_with_payload(3)}, {52, 0.0}, {90, -0.0}});
	std::vector<int> stamp0(n);
	for (int k = 0; k < n; k++)
		stamp0[k] = k < 64 ? 0 : k < 96 ? 7 : (k * 13) % (steps + 1);
	std::vector<double> expected = w0;
	for (int k = 0; k < n; k++)
		expected[k] = replay_weight(w0[k], d[k], log, stamp0[k], steps);
	for (int isa : {REPLAY_SCALAR, REPLAY_SSE2, REPLAY_AVX})
	{
		if (!replay_isa_available((replay_isa)isa))
			continue;
		std::vector<double> w = w0;
		std::vector<int> stamp = stamp0;
		replay_range(w.data(), d.data(), stamp.data(), 0, n, log, (replay_isa)isa);
		EXPECT_EQ(bits_of(w), bits_of(expected)) << isa;
		EXPECT_EQ(stamp, std::vector<int>(n, 0)) << isa;

		// The same weights gathered, as a row's are: stamps kept.
		const int packed = 200;  // a multiple of every vector width
		w = w0;
		stamp = stamp0;
		replay_packed_weights(w.data(), d.data(), stamp.data(), packed, log, (replay_isa)isa);
		w.resize(packed);
		EXPECT_EQ(bits_of(w), bits_of(std::vector<double>(expected.begin(), expected.begin() + packed))) << isa;
		EXPECT_EQ(stamp, stamp0) << isa;
	}
}

} // namespace
