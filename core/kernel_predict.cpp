// Kernel decision values from stored training instances (kernel_predict.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "kernel_predict.h"
#include "QUELB_kernel.h"
#include "kernel_eval.h"
#include "thread_count.h"

void for_each_row(int rows, int nr_threads, void (*body)(void *context, int r, int worker),
                  void *context)
{
	std::atomic<int> next(0);
	auto work = [&](int worker) {
		for (int r = next++; r < rows; r = next++)
			body(context, r, worker);
	};
	std::vector<std::thread> pool;
	try
	{
		pool.reserve(nr_threads > 1 ? nr_threads - 1 : 0);
		for (int t = 1; t < nr_threads && t < rows; t++)
			pool.emplace_back(work, t);
	}
	catch (...)
	{
	}
	work(0);
	for (std::thread &th : pool)
		th.join();
}

namespace {

// A row may take the scattered dot product (dot_scattered) when its indices
// ascend strictly from 1 and its values are finite; then, and only then, the
// scattered product has the merge's bits.  Raises *max_index to the row's
// largest index.
bool scatter_ok(const feature_node *r, int *max_index)
{
	int last = 0;
	for (; r->index != -1; r++)
	{
		if (r->index <= last || !std::isfinite(r->value))
			return false;
		last = r->index;
	}
	if (last > *max_index)
		*max_index = last;
	return true;
}

// Work arrays of the scattered product beyond this size (all threads
// together) are not worth their memory: every pair is merged instead.
const uint64_t SCATTER_BUDGET = (uint64_t)32 << 20;

struct free_deleter
{
	void operator()(void *p) const { free(p); }
};

struct decision_job
{
	kernel_eval K;
	const feature_node *const *sv;
	const double *sv_norm;
	int count;
	int nr_problem;
	const double *sv_y;
	const double *coef;
	const feature_node *const *t;
	const double *t_norm;
	int l_test;
	double *value;

	std::unique_ptr<unsigned char[]> sv_ok, t_ok;
	std::unique_ptr<double, free_deleter> dense;  // one row of width per worker, all +0.0
	size_t width = 0;
	std::unique_ptr<double[]> sums;               // nr_problem per worker, sums_stride apart
	size_t sums_stride = 0;
};

// Doubles between the starts of two workers' rows of work: at least count,
// and a cache line more, so that no line is written by two threads.
size_t worker_stride(size_t count)
{
	const size_t line = 64 / sizeof(double);
	return (count + line - 1) / line * line + line;
}

void decision_row(void *context, int i, int worker)
{
	decision_job &job = *(decision_job *)context;
	const int P = job.nr_problem;
	const feature_node *ti = job.t[i];
	const double tn = job.t_norm[i];
	double *sum = job.sums.get() + job.sums_stride * (size_t)worker;
	for (int k = 0; k < P; k++)
		sum[k] = 0;

	const bool fast = job.dense && job.t_ok[i];
	double *dense = fast ? job.dense.get() + job.width * (size_t)worker : nullptr;
	if (fast)
		for (const feature_node *p = ti; p->index != -1; p++)
			dense[p->index] = p->value;

	for (int m = 0; m < job.count; m++)
	{
		const double d = fast && job.sv_ok[m] ? dot_scattered(dense, job.sv[m]) : dot(ti, job.sv[m]);
		const double kv = job.K(d, tn, job.sv_norm[m]);
		for (int k = 0; k < P; k++)
		{
			const size_t at = (size_t)k * job.count + m;
			sum[k] = job.coef[at] * (kv * job.sv_y[at]) + sum[k];
		}
	}

	if (fast)
		for (const feature_node *p = ti; p->index != -1; p++)
			dense[p->index] = 0.0;
	for (int k = 0; k < P; k++)
		job.value[(size_t)k * job.l_test + i] = sum[k];
}

} // namespace

void kernel_decision_values(const parameter *param, const feature_node *const *sv,
                            const double *sv_norm, int count, int nr_problem, const double *sv_y,
                            const double *coef, const feature_node *const *t,
                            const double *t_norm, int l_test, double *value, int nr_threads)
{
	if (l_test <= 0 || nr_problem <= 0)
		return;
	if (nr_threads <= 0)
		nr_threads = thread_count();
	const int workers = std::max(1, std::min(nr_threads, l_test));

	decision_job job;
	job.K = {param->kernel_type, param->degree, param->gamma, param->coef0};
	job.sv = sv;
	job.sv_norm = sv_norm;
	job.count = count;
	job.nr_problem = nr_problem;
	job.sv_y = sv_y;
	job.coef = coef;
	job.t = t;
	job.t_norm = t_norm;
	job.l_test = l_test;
	job.value = value;
	job.sums_stride = worker_stride((size_t)nr_problem);
	job.sums.reset(new double[job.sums_stride * (size_t)workers]);

	// The scattered product where the rows allow it and the work arrays fit.
	job.sv_ok.reset(new (std::nothrow) unsigned char[(size_t)count + 1]);
	job.t_ok.reset(new (std::nothrow) unsigned char[(size_t)l_test]);
	if (job.sv_ok && job.t_ok)
	{
		int max_index = 0;
		for (int m = 0; m < count; m++)
			job.sv_ok[m] = scatter_ok(sv[m], &max_index);
		for (int i = 0; i < l_test; i++)
			job.t_ok[i] = scatter_ok(t[i], &max_index);
		job.width = worker_stride((size_t)max_index + 1);
		if ((uint64_t)job.width * workers * sizeof(double) <= SCATTER_BUDGET)
			// calloc's all-zero bits are +0.0.
			job.dense.reset((double *)calloc(job.width * (size_t)workers, sizeof(double)));
	}

	for_each_row(l_test, workers, &decision_row, &job);
}

void kernel_decision_values(const parameter *param, const feature_node *const *sv,
                            const double *sv_norm, const double *sv_y, const double *coef,
                            int count, const feature_node *const *t, const double *t_norm,
                            int l_test, double *value)
{
	kernel_decision_values(param, sv, sv_norm, count, 1, sv_y, coef, t, t_norm, l_test, value);
}
