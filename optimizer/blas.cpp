// The four level-1 routines as the reference BLAS (3.10 and later) defines
// them, operation for operation, so that every result has its bits: ddot
// adds the products in index order, daxpy skips a zero multiplier and dscal
// a multiplier of one, and dnrm2 is the scaled sum of squares in three
// accumulators (small, medium, big) of the reference's dnrm2.f90.  Unit
// strides take loops unrolled as the reference's are, which changes no
// result and keeps their speed.
#include "blas.h"

#include <cstddef>

#include "reductions.h"
#include "slices.h"

namespace {

// Index of the first element a Fortran loop over n elements with step inc
// visits (the last one in memory when inc < 0).
ptrdiff_t first_index(int n, int inc)
{
	return inc < 0 ? (ptrdiff_t)(1 - n) * inc : 0;
}

// The products added in index order over unit strides, five a step as the
// reference unrolls them (the additions stay in order: left to right).
double dot_unit(int n, const double *x, const double *y)
{
	double sum = 0;
	int i = 0;
	for (; i < n % 5; i++)
		sum = sum + x[i] * y[i];
	for (; i < n; i += 5)
		sum = sum + x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] +
		      x[i + 4] * y[i + 4];
	return sum;
}

// y += a x and x *= a element by element over unit strides, four elements
// a step (each element's value is the same in any order; x and y do not
// overlap, as the routine requires).
void axpy_unit(int n, double a, const double *__restrict x, double *__restrict y)
{
	int i = 0;
	for (; i + 4 <= n; i += 4)
	{
		y[i] = y[i] + a * x[i];
		y[i + 1] = y[i + 1] + a * x[i + 1];
		y[i + 2] = y[i + 2] + a * x[i + 2];
		y[i + 3] = y[i + 3] + a * x[i + 3];
	}
	for (; i < n; i++)
		y[i] = y[i] + a * x[i];
}

void scal_unit(int n, double a, double *x)
{
	int i = 0;
	for (; i + 4 <= n; i += 4)
	{
		x[i] = a * x[i];
		x[i + 1] = a * x[i + 1];
		x[i + 2] = a * x[i + 2];
		x[i + 3] = a * x[i + 3];
	}
	for (; i < n; i++)
		x[i] = a * x[i];
}

} // namespace

extern "C" {

double ddot_(int *n, double *sx, int *incx, double *sy, int *incy)
{
	double sum = 0;
	if (*n <= 0)
		return sum;
	if (*incx == 1 && *incy == 1)
		return dot_unit(*n, sx, sy);
	ptrdiff_t ix = first_index(*n, *incx), iy = first_index(*n, *incy);
	for (int i = 0; i < *n; i++, ix += *incx, iy += *incy)
		sum = sum + sx[ix] * sy[iy];
	return sum;
}

void daxpy_(int *n, double *sa, double *sx, int *incx, double *sy, int *incy)
{
	if (*n <= 0 || *sa == 0)
		return;
	const double a = *sa;
	if (*incx == 1 && *incy == 1)
	{
		by_slices(*n, [&](int begin, int count) { axpy_unit(count, a, sx + begin, sy + begin); });
		return;
	}
	ptrdiff_t ix = first_index(*n, *incx), iy = first_index(*n, *incy);
	for (int i = 0; i < *n; i++, ix += *incx, iy += *incy)
		sy[iy] = sy[iy] + a * sx[ix];
}

void dscal_(int *n, double *sa, double *sx, int *incx)
{
	if (*n <= 0 || *incx <= 0 || *sa == 1)
		return;
	const double a = *sa;
	if (*incx == 1)
	{
		by_slices(*n, [&](int begin, int count) { scal_unit(count, a, sx + begin); });
		return;
	}
	ptrdiff_t ix = 0;
	for (int i = 0; i < *n; i++, ix += *incx)
		sx[ix] = a * sx[ix];
}

double dnrm2_(int *n, double *x, int *incx)
{
	if (*n <= 0)
		return 0;
	nrm2_sum sum;
	ptrdiff_t ix = first_index(*n, *incx);
	for (int i = 0; i < *n; i++, ix += *incx)
		sum.add_value(x[ix]);
	return sum.value();
}

} // extern "C"
