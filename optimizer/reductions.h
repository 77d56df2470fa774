// The reductions of ddot and dnrm2 (blas.h) as sums fed one element at a
// time, so that the optimizer can form several over the same vectors in
// one pass: each sum keeps its own order of additions, and so its bits,
// while the chains of additions of the sums overlap in the processor.
#ifndef QUELB_REDUCTIONS_H
#define QUELB_REDUCTIONS_H

#include <cfloat>
#include <cmath>

#if defined(__GNUC__) || defined(__clang__)
#define QUELB_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define QUELB_LIKELY(x) (x)
#endif

// ddot's sum: the products added in index order.
struct dot_sum
{
	const double *x, *y;
	double sum = 0;

	dot_sum(const double *x, const double *y) : x(x), y(y) {}
	void add(int i) { sum = sum + x[i] * y[i]; }
	double value() const { return sum; }
};

// dnrm2's scaled sum of squares in three accumulators: values below TSML
// are summed scaled up by SSML, values above TBIG scaled down by SBIG, so
// that no square overflows or underflows.
struct nrm2_sum
{
	static constexpr double TSML = 0x1p-511;
	static constexpr double TBIG = 0x1p486;
	static constexpr double SSML = 0x1p537;
	static constexpr double SBIG = 0x1p-538;

	const double *x;
	// Once a big value is seen, small ones no longer count.
	bool notbig = true;
	double asml = 0, amed = 0, abig = 0;

	explicit nrm2_sum(const double *x = nullptr) : x(x) {}
	void add(int i) { add_value(x[i]); }
	// Medium values (and NaNs) first: with the rare cases out of its way,
	// the common one runs at the speed of its chain of additions.
	void add_value(double v)
	{
		const double ax = std::fabs(v);
		const bool big = ax > TBIG, small = ax < TSML;
		if (QUELB_LIKELY(!big && !small))
			amed = amed + ax * ax;
		else if (big)
		{
			const double s = ax * SBIG;
			abig = abig + s * s;
			notbig = false;
		}
		else if (notbig)
		{
			const double s = ax * SSML;
			asml = asml + s * s;
		}
	}
	double value() const;
};

// A sum of squares that is positive, too large or NaN.
inline bool counts(double sum)
{
	return sum > 0 || sum > DBL_MAX || sum != sum;
}

// The norm from the three sums, as the reference combines them.
inline double nrm2_sum::value() const
{
	double big = abig, med = amed, sml = asml;
	double scl = 1, sumsq = 0;
	if (big > 0)
	{
		if (counts(med))
			big = big + (med * SBIG) * SBIG;
		scl = 1 / SBIG;
		sumsq = big;
	}
	else if (sml > 0)
	{
		if (counts(med))
		{
			med = std::sqrt(med);
			sml = std::sqrt(sml) / SSML;
			const double ymin = sml > med ? med : sml;
			const double ymax = sml > med ? sml : med;
			const double r = ymin / ymax;
			scl = 1;
			sumsq = ymax * ymax * (1 + r * r);
		}
		else
		{
			scl = 1 / SSML;
			sumsq = sml;
		}
	}
	else
	{
		scl = 1;
		sumsq = med;
	}
	return scl * std::sqrt(sumsq);
}

// Every sum fed elements 0 .. n-1 in order, in one pass.
template <class... Sums>
void reduce(int n, Sums &...sums)
{
	for (int i = 0; i < n; i++)
		(sums.add(i), ...);
}

#endif
