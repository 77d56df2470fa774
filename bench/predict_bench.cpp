// predict_bench: the kept model's prediction on generated problems, a
// kernel model (one kernel value per test instance and stored training
// instance) and a linear model (one dot product per test instance and
// problem): the median time of several runs, a throughput, and the peak
// resident memory of one run in a forked child beside the size of its
// inputs, on one thread and on the thread rule's count; beside the linear
// model, the same dot products alone on one thread.  Not run by ctest.
//
//     predict_bench [--reps N] [--kernel-train L] [--kernel-test T]
//                   [--linear-test T] [--classes K]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kept_model.h"
#include "process_memory.h"
#include "thread_count.h"

namespace {

struct options
{
	int reps = 5;
	int kernel_train = 2000, kernel_test = 20000;
	int linear_train = 20000, linear_test = 200000;
	int classes = 3;
};

// Rows of `per_row` entries among n features, labels 1..classes from a
// fixed linear rule, from a fixed pseudo-random sequence.
struct data
{
	std::vector<feature_node> space;
	std::vector<feature_node *> x;
	std::vector<double> y, norm;

	data(int l, int n, int per_row, int classes, unsigned seed)
	{
		unsigned s = seed;
		auto next = [&]() { return (s = s * 1664525u + 1013904223u) >> 8; };
		space.reserve((size_t)l * (per_row + 1));
		std::vector<size_t> start;
		for (int i = 0; i < l; i++)
		{
			start.push_back(space.size());
			int index = 0;
			double score = 0;
			for (int k = 0; k < per_row; k++)
			{
				index += 1 + (int)(next() % (unsigned)(2 * n / per_row - 1));
				if (index > n)
					break;
				const double v = (double)(next() % 2001) / 1000.0 - 1.0;
				space.push_back(feature_node{index, v});
				score += (index % 7 - 3) * v;
			}
			space.push_back(feature_node{-1, 0});
			y.push_back(1 + (double)((int)std::fabs(std::floor(score)) % classes));
		}
		for (size_t b : start)
			x.push_back(&space[b]);
		for (feature_node *r : x)
			norm.push_back(dot(r, r));
	}

	double bytes() const { return (double)space.size() * sizeof(feature_node) + x.size() * 8.0; }
};

double seconds_of(const std::function<void()> &f)
{
	const auto t0 = std::chrono::steady_clock::now();
	f();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The resident memory the prediction adds at its peak: a forked child
// resets its high-water mark, runs f once and reports the mark above the
// resident size it began with.
double extra_peak_mib(const std::function<void()> &f)
{
	const long long extra = value_in_child([&]() -> long long {
		FILE *c = fopen("/proc/self/clear_refs", "w");
		if (c)
		{
			fputs("5", c);
			fclose(c);
		}
		const long long before = status_kib("VmRSS:");
		f();
		return status_kib("VmHWM:") - before;
	});
	return extra < 0 ? NAN : extra / 1024.0;
}

double median_of(int reps, const std::function<void()> &f)
{
	std::vector<double> t;
	for (int r = 0; r < reps; r++)
		t.push_back(seconds_of(f));
	std::sort(t.begin(), t.end());
	return t[t.size() / 2];
}

void quiet(const char *) {}

void bench(const char *name, const parameter &param, int l, int l_test, int n, int per_row, const options &o)
{
	data train(l, n, per_row, o.classes, 12345u), test(l_test, n, per_row, o.classes, 67890u);
	problem prob = problem();
	prob.l = l;
	prob.n = n;
	prob.lambda = 1;
	prob.mu = 0.5;
	prob.theta = 0.2;
	prob.y = train.y.data();
	prob.x = train.x.data();
	prob.x_norm = train.norm.data();
	kept_model *m = nullptr;
	set_print_string_function(quiet);
	const double train_s = seconds_of([&]() { train_kept_model(&prob, &param, &m); });
	set_print_string_function(nullptr);
	if (!m)
	{
		fprintf(stderr, "%s: training failed\n", name);
		return;
	}
	const size_t P = (size_t)m->nr_problem;
	std::vector<double> label((size_t)l_test), value(P * l_test);
	auto predict = [&]() { predict_kept_model(m, test.x.data(), l_test, label.data(), value.data()); };
	const double t = median_of(o.reps, predict);
	const double extra = extra_peak_mib(predict);
	const double entries = (double)test.space.size() - l_test;
	if (param.kernel_type != 0)
		printf("%-8s %8d %8d %6zu %8d %10.4f %14.4g %-18s %10.1f %10.1f  (training %.1f s)\n", name, l_test,
		       m->nr_sv, P, thread_count(), t, (double)l_test * m->nr_sv / t, "kernel values/s", extra,
		       test.bytes() / 1048576.0, train_s);
	else
		printf("%-8s %8d %8d %6zu %8d %10.4f %14.4g %-18s %10.1f %10.1f  (training %.1f s)\n", name, l_test, n,
		       P, thread_count(), t, entries * P / t, "entry-problems/s", extra, test.bytes() / 1048576.0, train_s);
	if (param.kernel_type == 0)
	{
		// The floor: the same dot products of the test rows with each
		// problem's weights on one thread, and nothing else.
		std::vector<double> sink(P * l_test);
		const double dots = median_of(o.reps, [&]() {
			for (size_t k = 0; k < P; k++)
			{
				const double *w = m->w + k * (size_t)n;
				for (int i = 0; i < l_test; i++)
				{
					double sum = 0;
					for (const feature_node *e = test.x[i]; e->index != -1; e++)
						if (e->index <= n)
							sum += w[e->index - 1] * e->value;
					sink[k * l_test + i] = sum;
				}
			}
		});
		printf("%-8s %8d %8d %6zu %8d %10.4f %14.4g %-18s\n", "dots", l_test, n, P, 1, dots,
		       entries * P / dots, "entry-problems/s");
	}
	free_kept_model(m);
}

// QUELB_THREADS for the runs of one bench.
void set_threads(const char *count)
{
	if (count)
		setenv("QUELB_THREADS", count, 1);
	else
		unsetenv("QUELB_THREADS");
}

} // namespace

int main(int argc, char *argv[])
{
	options o;
	for (int i = 1; i + 1 < argc; i += 2)
	{
		const std::string flag = argv[i];
		const int v = atoi(argv[i + 1]);
		if (flag == "--reps")
			o.reps = v;
		else if (flag == "--kernel-train")
			o.kernel_train = v;
		else if (flag == "--kernel-test")
			o.kernel_test = v;
		else if (flag == "--linear-test")
			o.linear_test = v;
		else if (flag == "--classes")
			o.classes = v;
		else
		{
			fprintf(stderr, "unknown flag %s\n", argv[i]);
			return 2;
		}
	}
	printf("median of %d runs; extra peak: resident memory above the inputs during one run\n", o.reps);
	printf("%-8s %8s %8s %6s %8s %10s %14s %-18s %10s %10s\n", "model", "l_test", "sv/n", "P", "threads",
	       "median s", "throughput", "unit", "extra MiB", "test MiB");
	// One thread, then the thread rule's count.
	for (const char *threads : {"1", (const char *)nullptr})
	{
		set_threads(threads);
		parameter kernel = {0, 2, 3, 0.05, 0, 0.1, 1};
		bench("rbf", kernel, o.kernel_train, o.kernel_test, 100, 20, o);
		parameter linear = {0, 0, 3, 0, 0, 0.1, 1};
		bench("linear", linear, o.linear_train, o.linear_test, 100000, 50, o);
	}
	return 0;
}
