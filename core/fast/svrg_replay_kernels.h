// The replay loops over a range of weights, written once over a vector type
// V (its width, load, store, set1, mul, add, div, stamps, select) and
// included by each file that builds them for one instruction set.  Every
// lane sees its own weight's operations in the log's order, as the scalar
// loop does; a lane whose stamp says it already had a step keeps its value
// through a bitwise select, never through arithmetic.
//
// Include only inside an unnamed namespace, after defining V.
#ifndef QUELB_SVRG_REPLAY_KERNELS_BODY
#error "include svrg_replay_kernels.h only where its loops are built"
#endif

// The first renorm of the log at step from or later.
inline int first_renorm(const svrg_step_log &log, int from)
{
	int j = 0;
	while (j < log.renorm_count && log.renorm[j] < from)
		j++;
	return j;
}

// R vectors of weights, all with stamp from, through the rest of the log;
// the weights stay in registers for all steps.
template <int R>
QUELB_REPLAY_TARGET void replay_even(double *w, const double *d, const svrg_step_log &log, int from)
{
	typedef typename V::vec vec;
	vec a[R];
#pragma GCC unroll 8
	for (int r = 0; r < R; r++)
		a[r] = V::load(w + r * V::width);
	int u = from;
	for (int j = first_renorm(log, from);; j++)
	{
		const int end = j < log.renorm_count ? log.renorm[j] + 1 : log.steps;
		for (; u < end; u++)
		{
			const vec f = V::set1(log.factor[u]);
#pragma GCC unroll 8
			for (int r = 0; r < R; r++)
				a[r] = V::add(V::mul(V::load(d + r * V::width), f), a[r]);
		}
		if (j >= log.renorm_count)
			break;
		const vec q = V::set1(log.divisor[log.renorm[j]]);
#pragma GCC unroll 8
		for (int r = 0; r < R; r++)
			a[r] = V::div(a[r], q);
	}
#pragma GCC unroll 8
	for (int r = 0; r < R; r++)
		V::store(w + r * V::width, a[r]);
}

// R vectors of weights with stamps from lo to hi: steps lo .. hi-1 where
// each lane's stamp allows, then the rest for all lanes together.
template <int R>
QUELB_REPLAY_TARGET void replay_uneven(double *w, const double *d, const int *stamp,
                                       const svrg_step_log &log, int lo, int hi)
{
	typedef typename V::vec vec;
	vec a[R], s[R];
#pragma GCC unroll 8
	for (int r = 0; r < R; r++)
	{
		a[r] = V::load(w + r * V::width);
		s[r] = V::stamps(stamp + r * V::width);
	}
	int u = lo;
	for (int j = first_renorm(log, lo); u < hi; j++)
	{
		const int renorm_at = j < log.renorm_count ? log.renorm[j] : log.steps;
		const int end = renorm_at < hi ? renorm_at + 1 : hi;
		for (; u < end; u++)
		{
			const vec f = V::set1(log.factor[u]);
			const vec at = V::set1((double)u);
#pragma GCC unroll 8
			for (int r = 0; r < R; r++)
				a[r] = V::select(s[r], at, a[r], V::add(V::mul(V::load(d + r * V::width), f), a[r]));
		}
		if (renorm_at >= hi)
			break;
		const vec q = V::set1(log.divisor[renorm_at]);
		const vec at = V::set1((double)renorm_at);
#pragma GCC unroll 8
		for (int r = 0; r < R; r++)
			a[r] = V::select(s[r], at, a[r], V::div(a[r], q));
	}
#pragma GCC unroll 8
	for (int r = 0; r < R; r++)
		V::store(w + r * V::width, a[r]);
	replay_even<R>(w, d, log, hi);
}

// Lowest and highest of count stamps.
inline void stamp_bounds(const int *stamp, int count, int *lo, int *hi)
{
	int a = stamp[0], b = stamp[0];
	for (int k = 1; k < count; k++)
	{
		a = stamp[k] < a ? stamp[k] : a;
		b = stamp[k] > b ? stamp[k] : b;
	}
	*lo = a;
	*hi = b;
}

// R vectors of weights through the log from their stamps.
template <int R>
QUELB_REPLAY_TARGET void replay_block(double *w, const double *d, const int *stamp, const svrg_step_log &log)
{
	int lo, hi;
	stamp_bounds(stamp, R * V::width, &lo, &hi);
	if (lo == hi)
		replay_even<R>(w, d, log, lo);
	else
		replay_uneven<R>(w, d, stamp, log, lo, hi);
}

// Weights begin .. end-1 through the log from their stamps, stamps
// cleared: 8 vectors at a time when their stamps agree, else 4 at a time
// with lanes held back where needed, the last few one by one.
QUELB_REPLAY_TARGET void replay_span(double *w, const double *d, int *stamp, int begin, int end,
                                     const svrg_step_log &log)
{
	const int even = 8 * V::width, uneven = 4 * V::width;
	int k = begin;
	for (; k + even <= end; k += even)
	{
		int lo, hi;
		stamp_bounds(stamp + k, even, &lo, &hi);
		if (lo == hi)
			replay_even<8>(w + k, d + k, log, lo);
		else
			for (int h = k; h < k + even; h += uneven)
				replay_block<4>(w + h, d + h, stamp + h, log);
		for (int h = k; h < k + even; h++)
			stamp[h] = 0;
	}
	for (; k < end; k++)
	{
		w[k] = replay_weight(w[k], d[k], log, stamp[k], log.steps);
		stamp[k] = 0;
	}
}

// count weights gathered from one row (a multiple of the vector width),
// through the log from their stamps, which may differ lane by lane: 4
// vectors at a time, so that their chains of dependent steps overlap, then
// one vector at a time.  The stamps are left as they are.
QUELB_REPLAY_TARGET void replay_packed(double *w, const double *d, const int *stamp, int count,
                                       const svrg_step_log &log)
{
	const int group = 4 * V::width;
	int k = 0;
	for (; k + group <= count; k += group)
		replay_block<4>(w + k, d + k, stamp + k, log);
	for (; k < count; k += V::width)
		replay_block<1>(w + k, d + k, stamp + k, log);
}
