// Sparse dot product and the kernel stage: the dense matrices Q and Q_test
// that the dual solver and the kernel prediction read instead of evaluating
// kernels.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "QUELB.h"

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

// K(u, v) from d = u.v and the squared norms nu, nv, in the order the
// kernels are defined.
struct kernel_eval
{
	int kernel_type;
	int degree;
	double gamma;
	double coef0;

	double operator()(double d, double nu, double nv) const
	{
		switch (kernel_type)
		{
			case 1:
				return std::pow((d * gamma) + coef0, (double)degree);
			case 2:
			{
				double s = nu + nv;
				double e = (d * -2.0) + s;
				return std::exp(e * (-gamma));
			}
			default:
				return std::tanh((d * gamma) + coef0);
		}
	}
};

double *alloc_matrix(int rows, int cols)
{
	// 64-bit sizes: l*l overflows 32 bits beyond 46340 instances.
	uint64_t count = (uint64_t)rows * (uint64_t)cols;
	if (count > SIZE_MAX / sizeof(double))
		return nullptr;
	size_t bytes = (size_t)count * sizeof(double);
	return (double *)malloc(bytes > 0 ? bytes : 1);
}

// Runs body(r) for r = 0 .. rows-1 over nr_threads threads.  Each row is
// written by exactly one thread, so the result does not depend on the
// thread count.  Threads that cannot be started leave their share to the
// others (the calling thread always works).
template <class Body>
void for_rows(int rows, int nr_threads, const Body &body)
{
	std::atomic<int> next(0);
	auto worker = [&]() {
		for (int r = next++; r < rows; r = next++)
			body(r);
	};
	std::vector<std::thread> pool;
	for (int t = 1; t < nr_threads && t < rows; t++)
	{
		try
		{
			pool.emplace_back(worker);
		}
		catch (...)
		{
			break;
		}
	}
	worker();
	for (std::thread &th : pool)
		th.join();
}

bool all_finite(const double *a, uint64_t count)
{
	for (uint64_t k = 0; k < count; k++)
		if (!std::isfinite(a[k]))
			return false;
	return true;
}

} // namespace

int build_kernel_matrices(problem *prob, const parameter *param, int nr_threads)
{
	prob->Q = nullptr;
	prob->Q_test = nullptr;
	prob->Q_finite = 0;
	prob->Q_test_finite = 0;
	if (param->kernel_type < 1 || param->kernel_type > 3)
		return KERNEL_BAD_TYPE;
	if (nr_threads <= 0)
	{
		unsigned hw = std::thread::hardware_concurrency();
		nr_threads = hw > 0 ? (int)hw : 1;
	}

	const int l = prob->l;
	const int l_test = prob->l_test;
	double *Q = alloc_matrix(l, l);
	double *Q_test = alloc_matrix(l_test, l);
	double *test_norm = alloc_matrix(l_test, 1);
	if (!Q || !Q_test || !test_norm)
	{
		free(Q);
		free(Q_test);
		free(test_norm);
		return KERNEL_NO_MEMORY;
	}

	const kernel_eval K = {param->kernel_type, param->degree, param->gamma, param->coef0};
	const double *y = prob->y;
	feature_node *const *x = prob->x;
	feature_node *const *x_test = prob->x_test;
	const double *x_norm = prob->x_norm;

	for (int i = 0; i < l_test; i++)
		test_norm[i] = dot(x_test[i], x_test[i]);

	// Upper triangle of Q, diagonal included.
	for_rows(l, nr_threads, [&](int i) {
		double *Qi = Q + (size_t)i * l;
		for (int j = i; j < l; j++)
		{
			double p = y[i] * y[j];
			Qi[j] = K(dot(x[i], x[j]), x_norm[i], x_norm[j]) * p;
		}
	});

	for_rows(l_test, nr_threads, [&](int i) {
		double *Ti = Q_test + (size_t)i * l;
		for (int j = 0; j < l; j++)
			Ti[j] = K(dot(x_test[i], x[j]), test_norm[i], x_norm[j]) * y[j];
	});

	// Mirror: the lower triangle is a copy, so Q is symmetric bit for bit.
	for_rows(l, nr_threads, [&](int i) {
		for (int j = 0; j < i; j++)
			Q[(size_t)i * l + j] = Q[(size_t)j * l + i];
	});

	free(test_norm);
	prob->Q = Q;
	prob->Q_test = Q_test;
	prob->Q_finite = all_finite(Q, (uint64_t)l * l);
	prob->Q_test_finite = all_finite(Q_test, (uint64_t)l_test * l);
	return KERNEL_OK;
}
