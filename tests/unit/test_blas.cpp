// Tests of the optimizer's own BLAS routines: plain definitions and known
// values on edge vectors (empty, lengths around the reference's unrolled
// loops, magnitudes that take dnrm2's scaled sums, NaN and infinities), and
// bit-for-bit agreement with the reference BLAS library where the machine
// has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "blas.h"
#include "double_bits.h"
#include "reductions.h"
#include "splitmix.h"
#include "thread_count.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kDenormMin = std::numeric_limits<double>::denorm_min();

typedef std::vector<double> vec;

struct edge_case
{
	const char *name;
	vec x, y;
};

const std::vector<edge_case> &edge_cases()
{
	static const std::vector<edge_case> all = {
		{"empty", {}, {}},
		{"one", {-1.5}, {0.25}},
		{"five", {0.1, -0.2, 0.3, 1e-3, 7}, {3, 0.7, -1.1, 1e3, 0.3}},
		{"six", {0.1, -0.2, 0.3, 1e-3, 7, 1e16}, {3, 0.7, -1.1, 1e3, 0.3, 1}},
		{"seven", {1e16, 1, -1e16, 0.1, -0.2, 0.3, 3}, {1, 1, 1, 0.7, -1.1, 1e3, 1.1}},
		{"huge", {0x1p600, -0x1p600, 0x1p600, 0x1p600}, {0x1p-700, 1, 2, 3}},
		{"tiny", {0x1p-600, -0x1p-600, 0x1p-600, 0x1p-600}, {0x1p700, 1, 2, 3}},
		{"huge, medium, tiny", {0x1p-600, 3, 0x1p600, 0x1p-1000, 4}, {1, 2, 3, 4, 5}},
		{"medium and tiny", {0x1p-520, 1e-3, 0x1p-700, 2.5}, {1, -1, 1, -1}},
		{"largest and smallest", {DBL_MAX, kDenormMin, -DBL_MAX}, {0.5, 1, -0.5}},
		{"NaN", {1, kNaN, 2, 0x1p600, 0x1p-600}, {1, 1, 1, 1, 1}},
		{"infinity", {1, -kInf, 2, 0x1p-600}, {1, 0, 1, 1}},
		{"infinity then NaN", {kInf, 0x1p-600, kNaN}, {1, 1, 1}},
		{"NaN then infinity", {kNaN, 1, -kInf}, {1, 1, 1}},
		{"signed zeros", {-0.0, 0.0, -0.0, -0.0, 0.0, -0.0}, {0.0, -0.0, 1, -1, 0.0, -0.0}},
	};
	return all;
}

int length(const vec &v) { return (int)v.size(); }

// Equal bits, or both NaN (the payload a NaN operand spreads is the
// hardware's, not the routine's).
::testing::AssertionResult same(double got, double want)
{
	if (bits(got) == bits(want) || (std::isnan(got) && std::isnan(want)))
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << got << " (bits " << std::hex << bits(got) << "), want " << want
	                                     << " (bits " << bits(want) << ")";
}

::testing::AssertionResult same(const vec &got, const vec &want)
{
	for (size_t i = 0; i < want.size(); i++)
		if (!same(got[i], want[i]))
			return ::testing::AssertionFailure() << "element " << i << ": " << same(got[i], want[i]).message();
	return ::testing::AssertionSuccess();
}

double dot(vec x, vec y)
{
	int n = length(x), one = 1;
	return ddot_(&n, x.data(), &one, y.data(), &one);
}

double norm(vec x)
{
	int n = length(x), one = 1;
	return dnrm2_(&n, x.data(), &one);
}

vec axpy(double a, vec x, vec y)
{
	int n = length(x), one = 1;
	daxpy_(&n, &a, x.data(), &one, y.data(), &one);
	return y;
}

vec scal(double a, vec x)
{
	int n = length(x), one = 1;
	dscal_(&n, &a, x.data(), &one);
	return x;
}

TEST(BlasRoutines, DotAddsTheProductsInIndexOrder)
{
	for (const edge_case &c : edge_cases())
	{
		double sum = 0;
		for (size_t i = 0; i < c.x.size(); i++)
			sum += c.x[i] * c.y[i];
		EXPECT_TRUE(same(dot(c.x, c.y), sum)) << c.name;
	}
}

TEST(BlasRoutines, AxpyAddsTheMultipleAndSkipsAZeroOne)
{
	for (const edge_case &c : edge_cases())
	{
		for (double a : {0.5, -3.0, kInf})
		{
			vec want = c.y;
			for (size_t i = 0; i < c.x.size(); i++)
				want[i] = c.y[i] + a * c.x[i];
			EXPECT_TRUE(same(axpy(a, c.x, c.y), want)) << c.name << ", a = " << a;
		}
		// A zero multiplier leaves y as it is: no NaN from 0 * inf.
		for (double a : {0.0, -0.0})
			EXPECT_TRUE(same(axpy(a, c.x, c.y), c.y)) << c.name << ", a = " << a;
	}
}

TEST(BlasRoutines, ScalMultipliesUnlessTheFactorIsOne)
{
	for (const edge_case &c : edge_cases())
	{
		for (double a : {-2.0, 0.0, 0x1p-1000})
		{
			vec want = c.x;
			for (double &v : want)
				v = a * v;
			// A zero factor keeps NaN and infinities' NaN: 0 * x, not 0.
			EXPECT_TRUE(same(scal(a, c.x), want)) << c.name << ", a = " << a;
		}
		EXPECT_TRUE(same(scal(1.0, c.x), c.x)) << c.name;
	}
}

// Long vectors go on the call's threads in slices, each element as on one
// thread: the same bits for every count, odd lengths and NaNs included.
TEST(BlasRoutines, AxpyAndScalOnTheCallsThreadsKeepTheirBits)
{
	generator rng{91};
	auto uniform = [&]() { return (double)(rng.next() >> 11) * 0x1p-53; };
	for (int n : {(1 << 18) - 1, (1 << 18) + 3, 1000001})
	{
		vec x(n), y(n);
		for (int i = 0; i < n; i++)
		{
			x[i] = i % 997 == 5 ? std::nan("") : (uniform() - 0.5) * 1e3;
			y[i] = i % 991 == 7 ? kInf : uniform() - 0.5;
		}
		const vec want_axpy = axpy(0.37, x, y), want_scal = scal(-1.7, x);
		for (int threads : {2, 3, 8})
		{
			const call_threads call(threads);
			EXPECT_TRUE(same(axpy(0.37, x, y), want_axpy)) << n << " elements, " << threads << " threads";
			EXPECT_TRUE(same(scal(-1.7, x), want_scal)) << n << " elements, " << threads << " threads";
		}
	}
}

TEST(BlasRoutines, Nrm2KnownValues)
{
	struct known
	{
		vec x;
		double norm;
	};
	const std::vector<known> table = {
		{{}, 0},
		{{-0.0}, 0},
		{{3, -4}, 5},
		{{0x1p600, -0x1p600, 0x1p600, 0x1p600}, 0x1p601},
		{{0x1p-600, -0x1p-600, 0x1p-600, 0x1p-600}, 0x1p-599},
		{{DBL_MAX}, DBL_MAX},
		{{-DBL_MAX, 0}, DBL_MAX},
		{{kDenormMin}, kDenormMin},
		{{0x1p600, 1}, 0x1p600},
		{{0x1p-600, 1}, 1},
		{{1, kNaN, 2}, kNaN},
		{{kInf, 1, 0x1p-600}, kInf},
		{{1, -kInf}, kInf},
		{{kInf, kNaN}, kNaN},
		{{kNaN, kInf}, kNaN},
	};
	for (const known &k : table)
		EXPECT_TRUE(same(norm(k.x), k.norm)) << ::testing::PrintToString(k.x);
	// Magnitudes between the thresholds: the square root of the squares
	// added in order.
	for (const edge_case &c : edge_cases())
	{
		bool medium = true;
		double sum = 0;
		for (double v : c.x)
		{
			medium = medium && std::fabs(v) >= 0x1p-511 && std::fabs(v) <= 0x1p486;
			sum += v * v;
		}
		if (medium)
		{
			EXPECT_TRUE(same(norm(c.x), std::sqrt(sum))) << c.name;
		}
	}
}

// Sums formed together in one pass, as the optimizer forms them, have the
// routines' bits: on every edge vector, each with the others beside it.
TEST(BlasRoutines, SumsFormedInOnePassHaveTheRoutinesBits)
{
	for (const edge_case &c : edge_cases())
	{
		SCOPED_TRACE(c.name);
		const vec reversed(c.x.rbegin(), c.x.rend());
		dot_sum xy(c.x.data(), c.y.data()), xx(c.x.data(), c.x.data());
		nrm2_sum nx(c.x.data()), nr(reversed.data()), ny(c.y.data());
		reduce(length(c.x), xy, nx, xx, nr, ny);
		EXPECT_TRUE(same(xy.value(), dot(c.x, c.y)));
		EXPECT_TRUE(same(xx.value(), dot(c.x, c.x)));
		EXPECT_TRUE(same(nx.value(), norm(c.x)));
		EXPECT_TRUE(same(nr.value(), norm(reversed)));
		EXPECT_TRUE(same(ny.value(), norm(c.y)));
	}
}

// ---------------------------------------------------------------------------
// Against the reference BLAS library (Debian's libblas3 package), loaded by
// path so that no other BLAS can stand in for it.

const char kReferenceLibrary[] = "/usr/lib/x86_64-linux-gnu/blas/libblas.so.3";

typedef double dot_fn(int *, double *, int *, double *, int *);
typedef double nrm2_fn(int *, double *, int *);
typedef void axpy_fn(int *, double *, double *, int *, double *, int *);
typedef void scal_fn(int *, double *, double *, int *);

class ReferenceLibrary : public ::testing::Test
{
protected:
	void SetUp() override
	{
#ifdef _WIN32
		GTEST_SKIP() << "the reference BLAS library is looked for on Linux only";
#else
		handle = dlopen(kReferenceLibrary, RTLD_NOW | RTLD_LOCAL);
		if (!handle)
			GTEST_SKIP() << "no reference BLAS at " << kReferenceLibrary << " (Debian's libblas3): " << dlerror();
		ref_dot = (dot_fn *)dlsym(handle, "ddot_");
		ref_nrm2 = (nrm2_fn *)dlsym(handle, "dnrm2_");
		ref_axpy = (axpy_fn *)dlsym(handle, "daxpy_");
		ref_scal = (scal_fn *)dlsym(handle, "dscal_");
		ASSERT_TRUE(ref_dot && ref_nrm2 && ref_axpy && ref_scal) << kReferenceLibrary << " lacks a routine";
#endif
	}

	void TearDown() override
	{
#ifndef _WIN32
		if (handle)
			dlclose(handle);
#endif
	}

	// Every routine on x and y (n elements with the increments given), ours
	// and the library's, bit for bit.
	void expect_same(const std::string &what, int n, const vec &x, int incx, const vec &y, int incy)
	{
		{
			vec x1 = x, y1 = y, x2 = x, y2 = y;
			int n1 = n, n2 = n, ix1 = incx, ix2 = incx, iy1 = incy, iy2 = incy;
			EXPECT_TRUE(same(ddot_(&n1, x1.data(), &ix1, y1.data(), &iy1),
			                 ref_dot(&n2, x2.data(), &ix2, y2.data(), &iy2)))
				<< "ddot, " << what;
			EXPECT_TRUE(same(dnrm2_(&n1, x1.data(), &ix1), ref_nrm2(&n2, x2.data(), &ix2))) << "dnrm2, " << what;
		}
		for (double a : {0.0, 1.0, -0.75, 0x1p-600, 0x1p600, kNaN})
		{
			vec x1 = x, y1 = y, x2 = x, y2 = y;
			int n1 = n, n2 = n, ix1 = incx, ix2 = incx, iy1 = incy, iy2 = incy;
			double a1 = a, a2 = a;
			daxpy_(&n1, &a1, x1.data(), &ix1, y1.data(), &iy1);
			ref_axpy(&n2, &a2, x2.data(), &ix2, y2.data(), &iy2);
			EXPECT_TRUE(same(y1, y2)) << "daxpy, a = " << a << ", " << what;
			dscal_(&n1, &a1, x1.data(), &ix1);
			ref_scal(&n2, &a2, x2.data(), &ix2);
			EXPECT_TRUE(same(x1, x2)) << "dscal, a = " << a << ", " << what;
		}
	}

	void *handle = nullptr;
	dot_fn *ref_dot = nullptr;
	nrm2_fn *ref_nrm2 = nullptr;
	axpy_fn *ref_axpy = nullptr;
	scal_fn *ref_scal = nullptr;
};

TEST_F(ReferenceLibrary, EdgeVectors)
{
	for (const edge_case &c : edge_cases())
		expect_same(c.name, length(c.x), c.x, 1, c.y, 1);
}

// A random double of the given range of binary exponents, either sign.
double random_value(generator &g, int lowest, int highest)
{
	const uint64_t r = g.next();
	const int e = lowest + (int)(r % (uint64_t)(highest - lowest + 1));
	const double mantissa = 1 + (double)(r >> 11) * 0x1p-53;
	return ((r >> 10) & 1 ? -1 : 1) * std::ldexp(mantissa, e);
}

TEST_F(ReferenceLibrary, RandomVectorsOfEveryScaleAndStride)
{
	// Exponent ranges: medium values only, the full range (denormals and
	// near-overflow values among them), and ones around dnrm2's thresholds.
	const int ranges[][2] = {{-20, 20}, {-1074, 1023}, {-540, -500}, {470, 500}, {-520, 490}};
	generator g{7};
	for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 31, 1000})
		for (const auto &range : ranges)
			for (int incx : {1, 2, -1, -3, 0})
			{
				const int incy = incx == 1 ? 1 : -incx + 1;
				const size_t size = 1 + (size_t)(n > 0 ? n - 1 : 0) * (size_t)std::max(std::abs(incx), std::abs(incy));
				vec x(size), y(size);
				for (size_t i = 0; i < size; i++)
				{
					x[i] = random_value(g, range[0], range[1]);
					y[i] = random_value(g, range[0], range[1]);
				}
				expect_same("n = " + std::to_string(n) + ", exponents " + std::to_string(range[0]) + ".." +
				                std::to_string(range[1]) + ", incx = " + std::to_string(incx) +
				                ", incy = " + std::to_string(incy),
				            n, x, incx, y, incy);
			}
}

} // namespace
