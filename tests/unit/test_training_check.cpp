// The training check: every solver and the kernel stage call it while they
// train, a check that returns changes no bit of the model, and a check that
// throws stops the training with its exception and nothing left allocated
// (the sanitizer build checks for leaks), wherever it throws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kept_model.h"
#include "kernel_memory.h"
#include "test_problem.h"
#include "thread_count.h"
#include "training_check.h"

namespace {

struct stop_training
{
};

// The calls of the installed check; the call numbered throw_at throws
// (0: none does).
int calls;
int throw_at;
void counting_check()
{
	if (++calls == throw_at)
		throw stop_training();
}

struct scoped_check
{
	training_check previous;
	explicit scoped_check(int at) : previous(set_training_check(&counting_check))
	{
		calls = 0;
		throw_at = at;
	}
	~scoped_check() { set_training_check(previous); }
};

struct kept_deleter
{
	void operator()(kept_model *m) const { free_kept_model(m); }
};

struct solver_case
{
	const char *name;
	parameter param;
	double kernel_mib;  // the kernel memory budget; 0: the default
};

// 0.05 MiB holds about 50 of the 120 kernel rows: the rows are computed
// ahead of the walk by worker threads, which a throwing check must leave
// stopped.
const solver_case solvers[] = {
	{"dual linear", {0, 0, 3, 0, 0, 0.1, 1}, 0},
	{"trust region", {1, 0, 3, 0, 0, 0.1, 1}, 0},
	{"SVRG", {2, 0, 3, 0, 0, 0.1, 1}, 0},
	{"RBF", {0, 2, 3, 0, 0, 0.1, 1}, 0},
	{"RBF from a store of rows", {0, 2, 3, 0, 0, 0.1, 1}, 0.05},
};

// The calling thread's kernel memory budget for a scope.
struct scoped_kernel_memory
{
	explicit scoped_kernel_memory(double mib) { set_kernel_memory(mib); }
	~scoped_kernel_memory() { set_kernel_memory(0); }
};

// Three classes, so that a kernel training runs its stage once and the
// dual solver three times.
struct three_classes
{
	std::vector<double> labels;
	std::unique_ptr<test_problem> tp;
	three_classes()
	{
		const std::vector<sparse_row> rows = random_rows(120, 10, 5, 7u, &labels);
		for (size_t i = 0; i < labels.size(); i++)
			labels[i] = (double)(i % 3);
		tp.reset(new test_problem(rows, labels, rows, labels, 10, 2, 0.5, 0.3));
	}
};

// The decision values on the training rows of a model trained with or
// without a check, from the same start of rand()'s sequence.
std::vector<double> trained_values(test_problem &tp, const solver_case &c)
{
	const parameter &param = c.param;
	scoped_kernel_memory budget(c.kernel_mib);
	captured_output quiet;
	srand(1);
	kept_model *out = nullptr;
	EXPECT_EQ(KEPT_OK, train_kept_model(&tp.prob, &param, &out));
	std::unique_ptr<kept_model, kept_deleter> m(out);
	const int l = tp.prob.l;
	std::vector<double> value((size_t)m->nr_problem * l), predicted(l);
	EXPECT_EQ(KEPT_OK, predict_kept_model(m.get(), tp.prob.x, l, predicted.data(), value.data()));
	return value;
}

} // namespace

TEST(TrainingCheck, CalledWhileTrainingWithoutChangingABit)
{
	three_classes data;
	for (const solver_case &c : solvers)
	{
		SCOPED_TRACE(c.name);
		const std::vector<double> expected = trained_values(*data.tp, c);
		scoped_check check(0);
		const std::vector<double> got = trained_values(*data.tp, c);
		EXPECT_GE(calls, 3);
		ASSERT_EQ(expected.size(), got.size());
		for (size_t i = 0; i < got.size(); i++)
			ASSERT_TRUE(same_bits(expected[i], got[i])) << "value " << i;
	}
}

TEST(TrainingCheck, AThrowingCheckStopsTheTrainingWithNothingLeft)
{
	three_classes data;
	for (const solver_case &c : solvers)
	{
		int total;
		{
			const call_threads one(1);
			scoped_check check(0);
			trained_values(*data.tp, c);
			total = calls;
		}
		// With one thread: the first call (in the kernel stage, with a
		// kernel), one in the middle and the last.  With more the stage's
		// calls depend on the blocks the calling thread takes: the first
		// two calls, in the stage on several threads with a kernel.
		const struct
		{
			const char *threads;
			std::vector<int> at;
		} runs[] = {{"1", {1, total / 2, total}}, {"4", {1, 2}}};
		for (const auto &run : runs)
			for (int at : run.at)
			{
				SCOPED_TRACE(std::string(c.name) + ", " + run.threads + " threads, call " + std::to_string(at));
				const call_threads count(atoi(run.threads));
				captured_output quiet;
				scoped_check check(at);
				scoped_kernel_memory budget(c.kernel_mib);
				kept_model *out = nullptr;
				srand(1);
				EXPECT_THROW(train_kept_model(&data.tp->prob, &c.param, &out), stop_training);
				EXPECT_EQ(out, nullptr);
				std::unique_ptr<kept_model, kept_deleter> unexpected(out);
				EXPECT_EQ(calls, at);
			}
	}
}
