// The trust region's products on threads against the plain loops, bit for
// bit: each product on awkward rows and sets, and whole trainings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "QUELB_kernel.h"
#include "double_bits.h"
#include "fast/primal_products.h"
#include "primal_objective.h"
#include "thread_count.h"
#include "training_check.h"
#include "test_problem.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();
const int THREAD_COUNTS[] = {1, 2, 3, 8};

double nan_with_payload(uint64_t payload)
{
	return from_bits(0x7FF8000000000000ull | payload);
}

// The first position where two vectors' bits differ, or -1.
int first_difference(const std::vector<double> &a, const std::vector<double> &b)
{
	if (a.size() != b.size())
		return 0;
	for (size_t k = 0; k < a.size(); k++)
		if (bits(a[k]) != bits(b[k]))
			return (int)k;
	return -1;
}

// A problem of the table: its rows, its features, and a set of instances.
struct product_case
{
	const char *name;
	std::vector<sparse_row> rows;
	int n;
	std::vector<int> set;
};

std::vector<int> all_of(int l)
{
	std::vector<int> set;
	for (int i = 0; i < l; i++)
		set.push_back(i);
	return set;
}

std::vector<product_case> product_cases()
{
	std::vector<product_case> cases;
	std::vector<sparse_row> wide = random_rows(40, 30, 6, 3, nullptr);
	cases.push_back({"every row", wide, 30, all_of(40)});
	cases.push_back({"every third row", wide, 30, {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}});
	cases.push_back({"empty set", wide, 30, {}});
	cases.push_back({"one row of the set", wide, 30, {7}});
	cases.push_back({"no instances", {}, 5, {}});
	cases.push_back({"one instance", {{{1, 0.5}, {4, -2.0}}}, 4, {0}});
	cases.push_back({"empty rows", {{}, {{2, 1.0}}, {}}, 3, {0, 1, 2}});
	// Features listed twice, indices that go back, both in one row; every
	// row adds to feature 2 so that the order of the additions shows.
	cases.push_back({"repeated and unordered",
	                 {{{2, 1e16}, {2, 1.0}, {5, 3.0}},
	                  {{6, 1.0}, {2, -1e16}, {1, 0.25}, {6, 2.0}},
	                  {{1, 1.0}, {2, 1.0}, {2, 1.0}, {3, 1.0}},
	                  {{2, 3.0}, {4, 1.0}, {6, 1.0}}},
	                 6,
	                 {0, 1, 2, 3}});
	// NaNs of several payloads meet in one feature, beside infinities
	// whose sum there is a NaN of the arithmetic's own.
	cases.push_back({"NaN and infinite values",
	                 {{{1, nan_with_payload(1)}, {2, INF}, {3, 1.0}},
	                  {{1, nan_with_payload(2)}, {2, -INF}, {3, -0.0}},
	                  {{1, 2.0}, {2, 1.0}, {3, nan_with_payload(3)}},
	                  {{3, INF}, {4, 1.0}}},
	                 4,
	                 {0, 1, 2, 3}});
	// More rows than one block of the row products.
	cases.push_back({"many rows", random_rows(5000, 60, 5, 11, nullptr), 60, all_of(5000)});
	cases.push_back({"fewer features than threads", random_rows(30, 2, 2, 9, nullptr), 2, all_of(30)});
	return cases;
}

// Coefficients for the set's rows and a vector over the features, with
// signed zeros, a NaN and an infinity among them.
std::vector<double> set_values(size_t count)
{
	std::vector<double> v;
	for (size_t k = 0; k < count; k++)
		v.push_back(k % 5 == 4 ? -0.0 : k == 6 ? nan_with_payload(7) : 0.37 * (double)k - 1.3);
	return v;
}

std::vector<double> feature_values(int n)
{
	std::vector<double> v;
	for (int j = 0; j < n; j++)
		v.push_back(j % 4 == 3 ? -0.0 : j == 5 ? INF : 1.1 - 0.3 * j);
	return v;
}

// Labels of both signs, and margins on both sides of the band.
std::vector<double> labels_of(size_t l)
{
	std::vector<double> y;
	for (size_t i = 0; i < l; i++)
		y.push_back(i % 3 == 1 ? -1.0 : 1.0);
	return y;
}

// The plain loops of QUELB_fun on the case's set, as its lower set.
struct plain_products
{
	test_problem tp;
	QUELB_fun f;
	explicit plain_products(const product_case &c)
		: tp(c.rows, labels_of(c.rows.size()), {}, {}, c.n), f(&tp.prob, 1)
	{
		f.lower_count = (int)c.set.size();
		for (size_t k = 0; k < c.set.size(); k++)
			f.lower_index[k] = c.set[k];
	}
};

// Each case with its rows apart, and laid end to end (regrouped on the
// threads wherever their indices never go down).
TEST(ThreadedProducts, SameBitsAsThePlainLoops)
{
	for (const product_case &c : product_cases())
	for (bool end_to_end : {false, true})
	{
		SCOPED_TRACE(end_to_end ? "rows end to end" : "rows apart");
		plain_products plain(c);
		if (end_to_end)
			plain.tp.lay_end_to_end();
		const int l = (int)c.rows.size(), count = (int)c.set.size();
		std::vector<double> w = feature_values(c.n), a = set_values(count), b = set_values(count);
		for (double &x : b)
			x = -2 * x;
		std::vector<double> xv(l), sub(count), xtv(c.n), combined(c.n);
		plain.f.Xv(w.data(), xv.data());
		plain.f.subXv(w.data(), sub.data(), 1);
		plain.f.subXTv(a.data(), xtv.data(), 1);
		// The combined pass with the case's set on both sides, against the
		// gradient's formula over the plain products.
		std::vector<double> xtv_b(c.n);
		plain.f.subXTv(b.data(), xtv_b.data(), 1);
		const double C1 = 0.75, C2 = 1.5;
		for (int j = 0; j < c.n; j++)
			combined[j] = 2 * (C1 * xtv[j] + C2 * xtv_b[j]) + w[j];

		const double value = plain.f.fun(w.data());
		const std::vector<double> z(plain.f.z.get(), plain.f.z.get() + l);

		for (int threads : THREAD_COUNTS)
		{
			SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
			{
				QUELB_fun threaded(&plain.tp.prob, threads, true);
				EXPECT_EQ(bits(threaded.fun(w.data())), bits(value));
				EXPECT_EQ(first_difference(std::vector<double>(threaded.z.get(), threaded.z.get() + l), z), -1);
			}
			primal_products fast(&plain.tp.prob, threads, true);
			// (One row is end to end however it lies.)
			const bool regrouped = (end_to_end || l == 1) && l > 0 && threads > 1 &&
			                       std::string(c.name) != "repeated and unordered";
			EXPECT_EQ(fast.grouped(), regrouped);
			std::vector<double> fxv(l), fsub(count), fxtv(c.n, 99.0), fcombined(c.n), fa(count), fb(count);
			fast.Xv(w.data(), fxv.data());
			fast.subXv(w.data(), c.set.data(), count, fsub.data());
			fast.subXTv(a.data(), c.set.data(), count, fxtv.data());
			primal_products::sets s = {c.set.data(), c.set.data(), count, count, C1, C2};
			fast.combined_subXTv(s, a.data(), b.data(), w.data(), fcombined.data());
			fast.set_products(s, w.data(), fa.data(), fb.data());
			EXPECT_EQ(first_difference(fxv, xv), -1);
			EXPECT_EQ(first_difference(fsub, sub), -1);
			EXPECT_EQ(first_difference(fxtv, xtv), -1);
			EXPECT_EQ(first_difference(fcombined, combined), -1);
			EXPECT_EQ(first_difference(fa, sub), -1);
			EXPECT_EQ(first_difference(fb, sub), -1);
		}
	}
}

// Every value, gradient and Hessian product of a run, in order.
class recording_fun : public function
{
public:
	// The rows regrouped wherever they allow it.
	recording_fun(const problem *prob, int threads) : f(prob, threads, true) {}
	double fun(double *w) override
	{
		const double v = f.fun(w);
		values.push_back(v);
		return v;
	}
	void grad(double *w, double *g) override
	{
		f.grad(w, g);
		values.insert(values.end(), g, g + f.get_nr_variable());
	}
	void Hv(double *s, double *Hs) override
	{
		f.Hv(s, Hs);
		values.insert(values.end(), Hs, Hs + f.get_nr_variable());
	}
	int get_nr_variable() override { return f.get_nr_variable(); }

	QUELB_fun f;
	std::vector<double> values;
};

void quiet(const char *) {}

// grad's split into the two sets, block by block on the threads, gives the
// plain loop's sets: margins on both sides, on the band's edges, within it
// and not a number, over several blocks of instances.
TEST(ThreadedTrustRegion, TheSplitIntoTheSetsIsThePlainOne)
{
	const int l = 40000, n = 3;
	const double theta = 0.25;
	const double margins[] = {0.5, 0.75, 1.0, 1.25, 1.5, -3.0, NAN, 0.75 - 0x1p-53, 1.25 + 0x1p-52, INF};
	std::vector<sparse_row> rows;
	for (int i = 0; i < l; i++)
		rows.push_back({{1 + i % n, 1.0}});
	test_problem tp(rows, labels_of(l), {}, {}, n, 4.0, 0.5, theta);
	QUELB_fun plain(&tp.prob, 1), threaded(&tp.prob, 8);
	ASSERT_TRUE(threaded.threaded);
	for (int i = 0; i < l; i++)
		plain.z[i] = threaded.z[i] = margins[(i * 7 + i / 1000) % 10];
	std::vector<double> w(n, 0.5), g_plain(n), g_threaded(n);
	plain.grad(w.data(), g_plain.data());
	threaded.grad(w.data(), g_threaded.data());
	ASSERT_EQ(threaded.lower_count, plain.lower_count);
	ASSERT_EQ(threaded.upper_count, plain.upper_count);
	EXPECT_GT(plain.lower_count, 0);
	EXPECT_GT(plain.upper_count, 0);
	const auto same_set = [](const QUELB_fun &a, const QUELB_fun &b, bool lower) {
		const int count = lower ? a.lower_count : a.upper_count;
		const int *ia = lower ? a.lower_index.get() : a.upper_index.get();
		const int *ib = lower ? b.lower_index.get() : b.upper_index.get();
		const double *ca = lower ? a.lower_coef.get() : a.upper_coef.get();
		const double *cb = lower ? b.lower_coef.get() : b.upper_coef.get();
		for (int k = 0; k < count; k++)
			if (ia[k] != ib[k] || bits(ca[k]) != bits(cb[k]))
				return k;
		return -1;
	};
	EXPECT_EQ(same_set(threaded, plain, true), -1);
	EXPECT_EQ(same_set(threaded, plain, false), -1);
	EXPECT_EQ(first_difference(g_threaded, g_plain), -1);
}

TEST(ThreadedTrustRegion, WholeRunsHaveTheBitsOfOneThread)
{
	struct
	{
		const char *name;
		int l, n, per_row;
		double lambda, mu, theta;
		bool scramble;  // rows with a feature twice and indices going back
	} cases[] = {
		{"sparse", 300, 120, 8, 4.0, 0.6, 0.3, false},
		{"dense, few features", 200, 3, 3, 50.0, 1.0, 0.1, false},
		{"unordered rows", 150, 40, 6, 2.0, 0.8, 0.2, true},
	};
	for (auto &c : cases)
	{
		std::vector<double> labels;
		std::vector<sparse_row> rows = random_rows(c.l, c.n, c.per_row, 17 + c.n, &labels);
		if (c.scramble)
			for (size_t i = 0; i < rows.size(); i += 3)
				if (rows[i].size() >= 2)
				{
					std::swap(rows[i][0], rows[i].back());
					rows[i].push_back(rows[i][1]);
				}
		test_problem tp(rows, labels, {}, {}, c.n, c.lambda, c.mu, c.theta);
		tp.lay_end_to_end();
		const auto rows_before = nodes_of(tp);
		std::vector<double> values;
		parameter param = parameter();
		param.eps = 1e-4;
		set_print_string_function(quiet);
		std::vector<double> plain_values, plain_w;
		// One thread first: the plain loops the others are held to.
		struct
		{
			int threads;
			bool transpose;
		} runs[] = {{1, false}, {2, false}, {2, true}, {3, false}, {3, true}, {8, false}, {8, true}};
		for (auto &r : runs)
		{
			SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(r.threads) + " threads" +
			             (r.transpose ? ", transposed products on them" : ""));
			std::vector<double> w(c.n);
			{
				recording_fun objective(&tp.prob, r.threads);
				EXPECT_EQ(objective.f.threaded != nullptr, r.threads > 1);
				if (objective.f.threaded)
				{
					EXPECT_EQ(objective.f.threaded->grouped(), !c.scramble);
				}
				objective.f.threaded_transpose = r.transpose;
				run_trust_region(&objective, &tp.prob, &param, w.data());
				values = objective.values;
			}
			EXPECT_EQ(nodes_of(tp), rows_before) << "the rows are put back";
			EXPECT_GT(values.size(), (size_t)(3 * c.n)) << "too short a run to tell";
			if (plain_values.empty())
			{
				plain_values = values;
				plain_w = w;
				continue;
			}
			EXPECT_EQ(first_difference(values, plain_values), -1);
			EXPECT_EQ(first_difference(w, plain_w), -1);
		}
		set_print_string_function(nullptr);
	}
}

// A training stopped by its check in the middle of a run leaves the rows
// as they were, for the host's next use of them.
int checks_left = 0;
void stop_after_a_few()
{
	if (--checks_left < 0)
		throw std::runtime_error("stopped");
}

TEST(ThreadedTrustRegion, AStoppedRunPutsTheRowsBack)
{
	std::vector<double> labels;
	const std::vector<sparse_row> rows = random_rows(300, 120, 8, 41, &labels);
	test_problem tp(rows, labels, {}, {}, 120, 4.0, 0.6, 0.3);
	tp.lay_end_to_end();
	const auto before = nodes_of(tp);
	parameter param = parameter();
	param.eps = 1e-6;
	set_print_string_function(quiet);
	for (int stop_at : {0, 3, 9})
	{
		SCOPED_TRACE("stopped at check " + std::to_string(stop_at));
		checks_left = stop_at;
		const training_check saved = set_training_check(stop_after_a_few);
		std::vector<double> w(120);
		bool grouped = false;
		try
		{
			recording_fun objective(&tp.prob, 3);
			grouped = objective.f.threaded->grouped();
			run_trust_region(&objective, &tp.prob, &param, w.data());
			ADD_FAILURE() << "the run was not stopped";
		}
		catch (const std::runtime_error &)
		{
		}
		set_training_check(saved);
		EXPECT_TRUE(grouped);
		EXPECT_EQ(nodes_of(tp), before);
	}
	set_print_string_function(nullptr);
}

// l rows of per_row (at least 2) ascending entries over n features, the
// last feature in every row.
std::vector<sparse_row> training_rows(int l, int n, int per_row, std::vector<double> *labels)
{
	std::vector<sparse_row> rows;
	for (int i = 0; i < l; i++)
	{
		const int a = 1 + (int)((uint64_t)i * 7919 % (uint64_t)(n - per_row));
		sparse_row row = {{a, 0.5 + i % 3}};
		for (int k = 1; k + 1 < per_row; k++)
			row.push_back({a + k, k % 2 ? -1.0 : 0.125 * (i % 7)});
		row.push_back({n, 0.25 * (i % 5)});
		rows.push_back(row);
		labels->push_back(i % 4 == 1 ? -1.0 : 1.0);
	}
	return rows;
}

// The training's own run regroups the rows where the transposed products
// go on the threads (a wide problem) or the rows are many and so are the
// threads, with the bits of one thread, and leaves small problems' rows
// alone.
TEST(ThreadedTrustRegion, TheTrainingRegroupsLargeProblemsWithTheBitsOfOneThread)
{
	struct shape
	{
		const char *name;
		int l, n, per_row;
		bool regroups, on_two_threads;
	};
	const int wide = (int)(TRANSPOSE_RANGES_VECTOR_BYTES / sizeof(double)) + 7;
	const int many = (int)(REGROUP_MIN_ENTRIES / 200) + 10;
	const shape shapes[] = {
		{"wide", THREADED_MIN_INSTANCES + 100, wide, 3, true, true},
		{"many entries", many, 1000, 200, true, false},
		{"small", THREADED_MIN_INSTANCES + 100, 1000, 3, false, false},
	};
	for (const shape &sh : shapes)
	{
		SCOPED_TRACE(sh.name);
		std::vector<double> labels;
		test_problem tp(training_rows(sh.l, sh.n, sh.per_row, &labels), labels, {}, {}, sh.n, 8.0, 0.5, 0.2);
		tp.lay_end_to_end();
		EXPECT_EQ(regroups_rows(&tp.prob, 8), sh.regroups);
		EXPECT_EQ(regroups_rows(&tp.prob, 2), sh.on_two_threads);
		const auto before = nodes_of(tp);
		parameter param = parameter();
		param.eps = 1e-3;
		set_print_string_function(quiet);
		std::vector<double> one(sh.n), eight(sh.n);
		{
			const call_threads call(1);
			run_trust_region(&tp.prob, &param, one.data());
		}
		if (sh.regroups)
		{
			const call_threads call(8);
			QUELB_fun probe(&tp.prob, 0, true);
			ASSERT_TRUE(probe.threaded && probe.threaded->grouped()) << "the run would not regroup";
		}
		EXPECT_EQ(nodes_of(tp), before);
		{
			const call_threads call(8);
			run_trust_region(&tp.prob, &param, eight.data());
		}
		set_print_string_function(nullptr);
		EXPECT_EQ(first_difference(eight, one), -1);
		EXPECT_EQ(nodes_of(tp), before);
	}
}

} // namespace
