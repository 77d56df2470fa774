// Sparse dot product and the kernel stage: the dense matrices Q and Q_test
// that the dual solver and the kernel prediction read instead of evaluating
// kernels.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "QUELB.h"
#include "QUELB_kernel.h"
#include "kernel_eval.h"
#include "thread_count.h"

double *alloc_large_doubles(size_t count)
{
	if (count > SIZE_MAX / sizeof(double))
		return nullptr;
	const size_t bytes = count * sizeof(double);
#if defined(__linux__)
	// Rows of these arrays are streamed and walked at random: with small
	// pages every 4 KiB costs a TLB miss and stops the hardware prefetcher.
	const size_t huge = (size_t)2 << 20;
	if (bytes >= 2 * huge && bytes <= SIZE_MAX - huge)
	{
		const size_t rounded = (bytes + huge - 1) / huge * huge;
		void *p = nullptr;
		if (posix_memalign(&p, huge, rounded) != 0)
			return nullptr;
		madvise(p, rounded, MADV_HUGEPAGE);  // a hint; refused, small pages remain
		return (double *)p;
	}
#endif
	return (double *)malloc(bytes > 0 ? bytes : 1);
}

double dot(const feature_node *px, const feature_node *py)
{
	double sum = 0;
	while (px->index != -1 && py->index != -1)
	{
		if (px->index == py->index)
		{
			sum += px->value * py->value;
			++px;
			++py;
		}
		else if (px->index < py->index)
			++px;
		else
			++py;
	}
	return sum;
}

void apply_gamma_default(parameter *param, int n)
{
	if (param->kernel_type != 0 && param->gamma == 0.0 && n > 0)
		param->gamma = 1.0 / n;
}

namespace {

double *alloc_matrix(int rows, int cols)
{
	// 64-bit sizes: l*l overflows 32 bits beyond 46340 instances.
	uint64_t count = (uint64_t)rows * (uint64_t)cols;
	if (count > SIZE_MAX / sizeof(double))
		return nullptr;
	return alloc_large_doubles((size_t)count);
}

// Runs body(r, worker) for r = 0 .. rows-1 over at most nr_workers threads,
// worker being the running thread's number (0 is the calling thread).  Each
// row is written by exactly one thread, so the result does not depend on
// the thread count.  Threads that cannot be started leave their share to
// the others (the calling thread always works).
template <class Body>
void for_rows(int rows, int nr_workers, const Body &body)
{
	std::atomic<int> next(0);
	auto worker = [&](int id) {
		for (int r = next++; r < rows; r = next++)
			body(r, id);
	};
	std::vector<std::thread> pool;
	try
	{
		pool.reserve(nr_workers > 1 ? nr_workers - 1 : 0);
		for (int t = 1; t < nr_workers && t < rows; t++)
			pool.emplace_back(worker, t);
	}
	catch (...)
	{
	}
	worker(0);
	for (std::thread &th : pool)
		th.join();
}

// A row takes the scatter dot when its indices ascend strictly from 1 and
// its values are finite; any other row goes through the merge.  Also
// raises *max_index to the row's largest index.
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

// Scatter work arrays beyond this size (all threads together) are not worth
// their memory; the stage then merges every pair.
const uint64_t SCATTER_BUDGET = (uint64_t)32 << 20;

// Per-thread dense copies of one row at a time, indexed by feature number;
// every entry is +0.0 between rows.
struct scatter_area
{
	double *dense = nullptr;
	size_t width = 0;
	int workers = 0;

	~scatter_area() { free(dense); }

	bool allocate(int nr_workers, int max_index)
	{
		width = (size_t)max_index + 1;
		uint64_t bytes = (uint64_t)width * (uint64_t)nr_workers * sizeof(double);
		if (bytes > SCATTER_BUDGET)
			return false;
		// calloc's all-zero bits are +0.0.
		dense = (double *)calloc(width * (size_t)nr_workers, sizeof(double));
		workers = dense ? nr_workers : 0;
		return dense != nullptr;
	}
	double *of(int worker) const { return dense + width * (size_t)worker; }
};

void scatter(double *dense, const feature_node *r)
{
	for (; r->index != -1; r++)
		dense[r->index] = r->value;
}

void unscatter(double *dense, const feature_node *r)
{
	for (; r->index != -1; r++)
		dense[r->index] = 0.0;
}

inline double dot_scattered_inline(const double *dense, const feature_node *b)
{
	double sum = 0;
	for (; b->index != -1; b++)
		sum += dense[b->index] * b->value;
	return sum;
}

} // namespace

// Every stored entry of b is visited in ascending order; where the scattered
// row has no entry the product is a signed zero (b's value being finite),
// which leaves a sum that started at +0.0 unchanged -- such a sum is never
// -0.0.  So the result has the merge's bits.
double dot_scattered(const double *dense, const feature_node *b)
{
	return dot_scattered_inline(dense, b);
}

int build_kernel_matrices(problem *prob, const parameter *param, int nr_threads)
{
	return build_kernel_matrices(prob, param, nr_threads, KERNEL_DOT_SCATTER);
}

int build_kernel_matrices(problem *prob, const parameter *param, int nr_threads,
                          kernel_dot_method method)
{
	prob->Q = nullptr;
	prob->Q_test = nullptr;
	prob->Q_finite = 0;
	prob->Q_test_finite = 0;
	if (param->kernel_type < 1 || param->kernel_type > 3)
		return KERNEL_BAD_TYPE;
	if (nr_threads <= 0)
	{
		nr_threads = thread_count();
	}

	const int l = prob->l;
	const int l_test = prob->l_test;
	const int nr_workers = std::max(1, std::min(nr_threads, std::max(l, l_test)));
	double *Q = alloc_matrix(l, l);
	double *Q_test = alloc_matrix(l_test, l);
	std::unique_ptr<unsigned char[]> ok(new (std::nothrow) unsigned char[(size_t)l + l_test + 1]);
	if (!Q || !Q_test || !ok)
	{
		free(Q);
		free(Q_test);
		return KERNEL_NO_MEMORY;
	}

	const kernel_eval K = {param->kernel_type, param->degree, param->gamma, param->coef0};
	const double *y = prob->y;
	feature_node *const *x = prob->x;
	feature_node *const *x_test = prob->x_test;
	const double *x_norm = prob->x_norm;

	// Which rows may take the scatter dot, and how wide a dense row must be
	// (test rows may use indices beyond the training set's).
	unsigned char *train_ok = ok.get();
	unsigned char *test_ok = ok.get() + l;
	scatter_area area;
	if (method == KERNEL_DOT_SCATTER)
	{
		int max_index = 0;
		for (int i = 0; i < l; i++)
			train_ok[i] = scatter_ok(x[i], &max_index);
		for (int i = 0; i < l_test; i++)
			test_ok[i] = scatter_ok(x_test[i], &max_index);
		// Without room for the work arrays the merge does it all.
		area.allocate(nr_workers, max_index);
	}
	const bool use_scatter = area.dense != nullptr;

	std::atomic<bool> Q_nonfinite(false), Q_test_nonfinite(false);

	// Upper triangle of Q, diagonal included.  Row i is scattered once and
	// every x_j is walked against it.
	for_rows(l, nr_workers, [&](int i, int worker) {
		double *Qi = Q + (size_t)i * l;
		const feature_node *xi = x[i];
		const bool fast = use_scatter && train_ok[i];
		double *dense = fast ? area.of(worker) : nullptr;
		if (fast)
			scatter(dense, xi);
		bool finite = true;
		for (int j = i; j < l; j++)
		{
			const double p = y[i] * y[j];
			const double d = fast && train_ok[j] ? dot_scattered_inline(dense, x[j]) : dot(xi, x[j]);
			const double v = K(d, x_norm[i], x_norm[j]) * p;
			Qi[j] = v;
			finite &= std::isfinite(v);
		}
		if (fast)
			unscatter(dense, xi);
		if (!finite)
			Q_nonfinite.store(true, std::memory_order_relaxed);
	});

	for_rows(l_test, nr_workers, [&](int i, int worker) {
		double *Ti = Q_test + (size_t)i * l;
		const feature_node *ti = x_test[i];
		const double tn = dot(ti, ti);
		const bool fast = use_scatter && test_ok[i];
		double *dense = fast ? area.of(worker) : nullptr;
		if (fast)
			scatter(dense, ti);
		bool finite = true;
		for (int j = 0; j < l; j++)
		{
			const double d = fast && train_ok[j] ? dot_scattered_inline(dense, x[j]) : dot(ti, x[j]);
			const double v = K(d, tn, x_norm[j]) * y[j];
			Ti[j] = v;
			finite &= std::isfinite(v);
		}
		if (fast)
			unscatter(dense, ti);
		if (!finite)
			Q_test_nonfinite.store(true, std::memory_order_relaxed);
	});

	// Mirror: the lower triangle is a copy, so Q is symmetric bit for bit.
	// Tiles keep the column reads of the upper triangle in cache.
	const int TILE = 64;
	const int tiles = (l + TILE - 1) / TILE;
	for_rows(tiles, nr_workers, [&](int bi, int) {
		const int i_begin = bi * TILE;
		const int i_end = std::min(l, i_begin + TILE);
		for (int j_begin = 0; j_begin < i_end; j_begin += TILE)
		{
			const int j_end = std::min(i_end, j_begin + TILE);
			for (int i = i_begin; i < i_end; i++)
			{
				double *Qi = Q + (size_t)i * l;
				for (int j = j_begin; j < j_end && j < i; j++)
					Qi[j] = Q[(size_t)j * l + i];
			}
		}
	});

	prob->Q = Q;
	prob->Q_test = Q_test;
	prob->Q_finite = !Q_nonfinite.load();
	prob->Q_test_finite = !Q_test_nonfinite.load();
	return KERNEL_OK;
}
