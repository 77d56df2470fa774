// Kernel mode beyond the memory budget: with a budget so small that the
// row store keeps only a row or two, almost every row of Q is computed
// again at each visit, by the worker threads or by the walk.  The results
// must still have the bits of the dense matrix's training -- coefficients,
// decision values and output -- for every kernel and thread count, and
// kept models of several classes must train through the store as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "QUELB_kernel.h"
#include "kept_model.h"
#include "kernel_memory.h"
#include "kernel_rows.h"
#include "restartable_source.h"
#include "test_problem.h"
#include "thread_count.h"

namespace {

// A budget of the store's fixed rows and `cache` cache rows of l instances
// (and half a row), for as long as it lives.
struct small_budget
{
	small_budget(int l, int cache)
	{
		set_kernel_memory((kernel_rows::FIXED_ROWS + cache + 0.5) * kernel_rows::row_bytes(l) / 1048576.0);
	}
	~small_budget() { set_kernel_memory(0); }
};

parameter kernel_param(int kernel, int degree, double gamma, double coef0)
{
	parameter p = parameter();
	p.kernel_type = kernel;
	p.degree = degree;
	p.gamma = gamma;
	p.coef0 = coef0;
	p.eps = 0.001;
	return p;
}

struct run
{
	std::vector<double> alpha, beta, value;
	std::string text;
	bool dense = false;
};

run train_once(const std::vector<sparse_row> &rows, const std::vector<double> &y,
               const std::vector<sparse_row> &test, const std::vector<double> &y_test, int n,
               const parameter &param)
{
	test_problem tp(rows, y, test, y_test, n, 3, 0.8, 0.3);
	run r;
	EXPECT_EQ(build_kernel_matrices(&tp.prob, &param), KERNEL_OK);
	r.dense = tp.prob.Q != nullptr;
	captured_output out;
	model_holder m(::train(&tp.prob, &param));
	EXPECT_TRUE(m.m);
	if (!m.m)
		return r;
	r.alpha.assign(m->alpha, m->alpha + tp.prob.l);
	r.beta.assign(m->beta, m->beta + tp.prob.l);
	r.value.assign(m->pre_value, m->pre_value + tp.prob.l_test);
	r.text = out.str();
	return r;
}

void expect_same_bits(const std::vector<double> &a, const std::vector<double> &b, const char *what)
{
	ASSERT_EQ(a.size(), b.size()) << what;
	EXPECT_EQ(0, a.empty() ? 0 : std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << what;
}

struct kernel_case
{
	const char *name;
	parameter param;
	bool empty_row;  // a training row without entries (with degree -1: infinite kernel values)
};

TEST(KernelRows, RowsRecomputedAtEveryVisitGiveTheDenseBits)
{
	const kernel_case cases[] = {
		{"polynomial", kernel_param(1, 3, 0.2, 1), false},
		{"rbf", kernel_param(2, 3, 0.5, 0), false},
		{"sigmoid", kernel_param(3, 3, 0.1, -0.5), false},
		{"polynomial with infinite values", kernel_param(1, -1, 0.5, 0), true},
	};
	std::vector<double> y, y_test;
	std::vector<sparse_row> train = random_rows(70, 20, 6, 31, &y);
	const std::vector<sparse_row> test = random_rows(30, 20, 6, 32, &y_test);
	const int l = (int)train.size();
	restartable source(977u);
	for (const kernel_case &c : cases)
	{
		std::vector<sparse_row> rows = train;
		if (c.empty_row)
			rows[5].clear();
		source.restart();
		const run dense = train_once(rows, y, test, y_test, 20, c.param);
		ASSERT_TRUE(dense.dense) << c.name;
		for (int threads : {1, 2, 3, 8})
			for (int cache : {1, 3, 20, 40})
			{
				SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + ", cache rows " +
				             std::to_string(cache));
				const call_threads count(threads);
				small_budget budget(l, cache);
				source.restart();
				const run rows_run = train_once(rows, y, test, y_test, 20, c.param);
				EXPECT_FALSE(rows_run.dense);
				expect_same_bits(dense.alpha, rows_run.alpha, "alpha");
				expect_same_bits(dense.beta, rows_run.beta, "beta");
				expect_same_bits(dense.value, rows_run.value, "decision values");
				EXPECT_EQ(dense.text, rows_run.text);
			}
	}
}

// A budget that holds not even the fixed rows is refused by the stage.
TEST(KernelRows, BudgetBelowTheNeededRowsIsRefused)
{
	std::vector<double> y, y_test;
	test_problem tp(random_rows(50, 10, 4, 3, &y), y, random_rows(5, 10, 4, 4, &y_test), y_test, 10);
	const parameter param = kernel_param(2, 3, 0.5, 0);
	set_kernel_memory(kernel_rows::FIXED_ROWS * kernel_rows::row_bytes(50) / 1048576.0);
	EXPECT_EQ(build_kernel_matrices(&tp.prob, &param), KERNEL_OVER_BUDGET);
	EXPECT_EQ(tp.prob.Q, nullptr);
	EXPECT_EQ(tp.prob.Q_test, nullptr);
	set_kernel_memory(0);
}

// Several classes: one-vs-rest problems change the signs of Q between
// problems; through the store each problem's rows carry its own signs.
TEST(KernelRows, KeptModelOfSeveralClassesThroughTheStore)
{
	std::vector<double> ignored;
	const std::vector<sparse_row> train = random_rows(48, 12, 5, 9, &ignored);
	const std::vector<sparse_row> test = random_rows(20, 12, 5, 10, &ignored);
	std::vector<double> y, y_test(test.size(), 0);
	for (size_t i = 0; i < train.size(); i++)
		y.push_back((double)((i * 7) % 3));
	restartable source(977u);
	for (const parameter &param : {kernel_param(2, 3, 0, 0), kernel_param(1, 2, 0, 1)})
	{
		SCOPED_TRACE("kernel " + std::to_string(param.kernel_type));
		std::vector<double> values[2];
		std::string text[2];
		for (int store = 0; store < 2; store++)
		{
			test_problem tp(train, y, test, y_test, 12);
			const call_threads count(store ? 3 : 1);
			std::unique_ptr<small_budget> budget(store ? new small_budget(tp.prob.l, 2) : nullptr);
			source.restart();
			captured_output out;
			kept_model *m = nullptr;
			ASSERT_EQ(train_kept_model(&tp.prob, &param, &m), KEPT_OK);
			std::vector<double> predicted(test.size());
			values[store].resize(test.size() * m->nr_problem);
			EXPECT_EQ(predict_kept_model(m, tp.prob.x_test, tp.prob.l_test, predicted.data(),
			                             values[store].data()),
			          KEPT_OK);
			EXPECT_EQ(m->nr_problem, 3);
			free_kept_model(m);
			text[store] = out.str();
		}
		expect_same_bits(values[0], values[1], "decision values");
		EXPECT_EQ(text[0], text[1]);
	}
}

} // namespace
