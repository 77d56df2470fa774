// The SVRG step log and its replay loops for each instruction set; the
// tiles of a replay are spread over the core's pool of threads.
#include "svrg_replay.h"

#include <algorithm>

#include "QUELB.h"
#include "parallel_rows.h"
#include "thread_count.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
// Delays the dense updates of the weights: record appends a step's factor and divisor, and the
// weights move later. bring_up_row carries one row's weights through the log and raises their
// stamps to the step count; replay_all does the same for whatever is still behind, then empties
// the log. Both end in a switch on the instruction set that picks one of the namespaces below,
// each built from the same kernels over its own V. The caller has to run replay_all once full() is
// true, before the next record, and before reading weights it has not brought up.
#define QUELB_REPLAY_X86 1
#endif

// AVX needs 32-byte stack alignment, which the Windows ABI does not give a
// compiler's spill slots: that build keeps to SSE2.
#if QUELB_REPLAY_X86 && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define QUELB_REPLAY_AVX 1
#endif

#define QUELB_SVRG_REPLAY_KERNELS_BODY

namespace {

namespace scalar_loops {
struct V
{
	typedef double vec;
	enum { width = 1 };
	static vec load(const double *p) { return *p; }
	static void store(double *p, vec v) { *p = v; }
	static vec set1(double x) { return x; }
	static vec mul(vec a, vec b) { return ordered_mul(a, b); }
	static vec add(vec a, vec b) { return ordered_add(a, b); }
	static vec div(vec a, vec b) { return a / b; }
	static vec stamps(const int *s) { return (double)*s; }
	static vec select(vec stamp, vec at, vec keep, vec take) { return stamp <= at ? take : keep; }
};
#define QUELB_REPLAY_TARGET
#include "svrg_replay_kernels.h"
#undef QUELB_REPLAY_TARGET
} // namespace scalar_loops

#if QUELB_REPLAY_X86
namespace sse2_loops {
struct V
{
	typedef __m128d vec;
	enum { width = 2 };
	static vec load(const double *p) { return _mm_loadu_pd(p); }
	static void store(double *p, vec v) { _mm_storeu_pd(p, v); }
	static vec set1(double x) { return _mm_set1_pd(x); }
	static vec mul(vec a, vec b) { return _mm_mul_pd(a, b); }
	// a as the first operand, as the scalar loops have it: when both are
	// NaN, the first one's payload is the result.
	static vec add(vec a, vec b)
	{
		asm("addpd %1, %0" : "+x"(a) : "x"(b));
		return a;
	}
	static vec div(vec a, vec b) { return _mm_div_pd(a, b); }
	// Loads just 8 bytes, the two stamps of this vector, so nothing past them is read. Every int
	// is exact as a double, so comparing stamps as doubles is exact too.
	static vec stamps(const int *s) { return _mm_cvtepi32_pd(_mm_loadl_epi64((const __m128i *)s)); }
	static vec select(vec stamp, vec at, vec keep, vec take)
	{
		// The mask is all ones or all zeros per lane. A lane with stamp 3 keeps its value at step
		// 2 (3 <= 2 fails) and takes the new one from step 3 on.
		const vec m = _mm_cmple_pd(stamp, at);
		return _mm_or_pd(_mm_and_pd(m, take), _mm_andnot_pd(m, keep));
	}
};
#define QUELB_REPLAY_TARGET
#include "svrg_replay_kernels.h"
#undef QUELB_REPLAY_TARGET
} // namespace sse2_loops
#endif

#if QUELB_REPLAY_AVX
namespace avx_loops {
// Lets these functions use AVX while the rest of the file is built for the baseline processor. It
// stays defined across the include below, so the kernels carry it as well.
#define QUELB_REPLAY_TARGET __attribute__((target("avx")))
struct V
{
	typedef __m256d vec;
	enum { width = 4 };
	QUELB_REPLAY_TARGET static vec load(const double *p) { return _mm256_loadu_pd(p); }
	QUELB_REPLAY_TARGET static void store(double *p, vec v) { _mm256_storeu_pd(p, v); }
	QUELB_REPLAY_TARGET static vec set1(double x) { return _mm256_set1_pd(x); }
	QUELB_REPLAY_TARGET static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
	QUELB_REPLAY_TARGET static vec add(vec a, vec b)
	{
		vec r;
		// This syntax lists the sources last to first: a, written as %1, is the first source
		// operand, the one whose NaN is kept.
		asm("vaddpd %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
		return r;
	}
	QUELB_REPLAY_TARGET static vec div(vec a, vec b) { return _mm256_div_pd(a, b); }
	QUELB_REPLAY_TARGET static vec stamps(const int *s)
	{
		return _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *)s));
	}
	QUELB_REPLAY_TARGET static vec select(vec stamp, vec at, vec keep, vec take)
	{
		// In an instruction of its own: left to the compiler, the blend
		// of a comparison becomes a branch per lane.
		const vec m = _mm256_cmp_pd(stamp, at, _CMP_LE_OQ);
		vec r;
		asm("vblendvpd %3, %2, %1, %0" : "=x"(r) : "x"(keep), "x"(take), "x"(m));
		return r;
	}
};
#include "svrg_replay_kernels.h"
#undef QUELB_REPLAY_TARGET
} // namespace avx_loops
#endif

} // namespace

bool replay_isa_available(replay_isa isa)
{
	switch (isa)
	{
	case REPLAY_SCALAR:
		return true;
	case REPLAY_SSE2:
#if QUELB_REPLAY_X86
		return true;
#else
		return false;
#endif
	case REPLAY_AVX:
#if QUELB_REPLAY_AVX
		// The build having AVX loops does not mean the processor can run them, so this is asked at
		// run time.
		return __builtin_cpu_supports("avx");
#else
		return false;
#endif
	}
	// Reached by a value outside the enum: the constructor casts any setting of 0 or more, so a 7
	// ends here and falls back to replay_best_isa.
	return false;
}

replay_isa replay_best_isa()
{
	if (replay_isa_available(REPLAY_AVX))
		return REPLAY_AVX;
	if (replay_isa_available(REPLAY_SSE2))
		return REPLAY_SSE2;
	return REPLAY_SCALAR;
}

void replay_range(double *w, const double *d, int *stamp, int begin, int end,
                  const svrg_step_log &log, replay_isa isa)
{
	switch (isa)
	{
#if QUELB_REPLAY_AVX
	case REPLAY_AVX:
		avx_loops::replay_span(w, d, stamp, begin, end, log);
		return;
#endif
#if QUELB_REPLAY_X86
	case REPLAY_SSE2:
		sse2_loops::replay_span(w, d, stamp, begin, end, log);
		return;
#endif
	// Also takes an instruction set whose case is not compiled in; the scalar loops give the same
	// bits.
	default:
		scalar_loops::replay_span(w, d, stamp, begin, end, log);
	}
}

// These widths must match V::width of the loops that replay_packed_weights picks, since
// bring_up_row pads its last vector by them.
int replay_width(replay_isa isa)
{
	switch (isa)
	{
	case REPLAY_AVX:
		return 4;
	case REPLAY_SSE2:
		return 2;
	default:
		return 1;
	}
}

void replay_packed_weights(double *w, const double *d, const int *stamp, int count,
                           const svrg_step_log &log, replay_isa isa)
{
	switch (isa)
	{
#if QUELB_REPLAY_AVX
	case REPLAY_AVX:
		avx_loops::replay_packed(w, d, stamp, count, log);
		return;
#endif
#if QUELB_REPLAY_X86
	case REPLAY_SSE2:
		sse2_loops::replay_packed(w, d, stamp, count, log);
		return;
#endif
	default:
		scalar_loops::replay_packed(w, d, stamp, count, log);
	}
}

// ---------------------------------------------------------------------------
// The log

namespace {
const int DEFAULT_LOG_STEPS = 256;
const int DEFAULT_TILE_WEIGHTS = 4096;
}

// The tile is rounded up to a multiple of 32, so 100 becomes 131 / 32 * 32 = 128. As 32 is 8
// vectors of the widest set, a full tile splits into whole blocks with no one-by-one tail. An
// instruction set that cannot run here is replaced by the best one.
svrg_replay::svrg_replay(int n, const replay_settings &settings)
	: stamp(new int[n]()), n(n),
	  capacity(settings.log_steps > 0 ? settings.log_steps : DEFAULT_LOG_STEPS),
	  tile(((settings.tile_weights > 0 ? settings.tile_weights : DEFAULT_TILE_WEIGHTS) + 31) / 32 * 32),
	  isa(settings.isa >= 0 && replay_isa_available((replay_isa)settings.isa) ? (replay_isa)settings.isa
	                                                                          : replay_best_isa()),
	  factor(new double[capacity]), divisor(new double[capacity]), renorm(new int[capacity])
{
	// Points into the arrays owned by this object, which are not reallocated, so the pointers hold
	// for its lifetime.
	log_ = svrg_step_log{factor.get(), divisor.get(), renorm.get(), 0, 0};
	// With n = 10000 and tiles of 4096 there are 3 tiles, so more than 3 threads would have
	// nothing to do. One thread needs no pool.
	const int tiles = (n + tile - 1) / tile;
	const int threads = std::min(tiles, thread_count(settings.threads));
	if (threads > 1)
		pool.reset(new parallel_rows(threads));
}

// Defined here because the header only declares parallel_rows, and deleting the pool needs the
// complete type.
svrg_replay::~svrg_replay() {}

void svrg_replay::record(double f, double q)
{
	// There is no bounds check: the caller must not record into a full log. Steps only grow
	// between replays, which keeps renorm ascending as the kernels need.
	factor[log_.steps] = f;
	divisor[log_.steps] = q;
	if (q != 0.0)
		renorm[log_.renorm_count++] = log_.steps;
	log_.steps++;
}

void svrg_replay::bring_up_row(double *w, const double *d, const feature_node *x)
{
	const int steps = log_.steps;
	if (steps == 0)
		return;
	// Gathered weights, their dense terms, stamps and places, with room
	// for the padding of a last vector.
	const int capacity = 64;
	double gw[capacity + 3], gd[capacity + 3];
	int gs[capacity + 3], gk[capacity];
	const int width = replay_width(isa);
	int count = 0;
	auto flush = [&]() {
		int padded = count;
		for (; padded % width != 0; padded++)
		{
			// With 5 weights gathered and a width of 4, three lanes are filled to reach 8. The
			// copy back stops at count, so they reach no weight.
			gw[padded] = gd[padded] = 0.0;
			gs[padded] = steps;  // a lane with nothing to do
		}
		replay_packed_weights(gw, gd, gs, padded, log_, isa);
		for (int i = 0; i < count; i++)
			w[gk[i]] = gw[i];
		count = 0;
	};
	for (; x->index != -1; x++)
	{
		const int k = x->index - 1;
		if (stamp[k] < steps)
		{
			gk[count] = k;
			gw[count] = w[k];
			gd[count] = d[k];
			// The old stamp is saved before the next line raises it, as it tells where this
			// weight's replay starts.
			gs[count] = stamp[k];
			stamp[k] = steps;  // once, however often the row lists k
			if (++count == capacity)
				flush();
		}
	}
	if (count > 0)
		flush();
}

void svrg_replay::replay_all(double *w, const double *d)
{
	if (log_.steps == 0)
		return;
	// Tiles share no weight or stamp and only read the log, so the tasks need no lock.
	auto task = [&](int t, int) {
		const int begin = t * tile;
		replay_range(w, d, stamp.get(), begin, std::min(n, begin + tile), log_, isa);
	};
	const int tiles = (n + tile - 1) / tile;
	if (pool)
		pool->run(tiles, task);
	else
		for (int t = 0; t < tiles; t++)
			task(t, 0);
	// Must come after the tiles, whose tasks read log_ by reference. replay_range has set the
	// stamps to 0 by then, which matches an empty log.
	log_.steps = 0;
	log_.renorm_count = 0;
}
