// The primal objective for the trust-region method, and the trust-region
// branch of the training driver.
#ifndef QUELB_PRIMAL_OBJECTIVE_H
#define QUELB_PRIMAL_OBJECTIVE_H

#include <cstdint>
#include <memory>

#include "QUELB.h"
#include "../optimizer/tron.h"

class primal_products;

// The fused pass of Hv reads the vector v and scatters into the sums in
// turn, row by row; it wins while both n-vectors stay in cache together
// and loses once they evict each other.  Set from the Hv rows of the
// benchmark's tron stage (200,000 rows of 50 entries): fused 1.18x at
// 30,000 features, 1.05x at 60,000, 0.91x at 120,000 and 0.85x at 200,000.
const uint64_t HV_FUSED_VECTOR_BYTES = (uint64_t)1 << 20;

// Below this many instances the products stay on one thread: handing out
// the work would cost more than it shares.
const int THREADED_MIN_INSTANCES = 4096;

// With threads, grad and Hv take the transposed products on feature ranges
// (fast/primal_products.h) once the sums of one product outgrow the
// caches, and the training regroups the rows for the run where they allow
// it; below, the plain loop on the calling thread is as fast.  Set from
// the benchmark's trust-region runs (square problems, 8 threads both
// ways): with the ranges over rows as they are, 0.89x as fast as with the
// plain loop at 200,000 features, 1.07x at 500,000 and 2.3x at 1,000,000;
// over regrouped rows 1.8x the ranges' speed at 1,000,000.
const uint64_t TRANSPOSE_RANGES_VECTOR_BYTES = (uint64_t)4 << 20;

// The training also regroups rows of this many entries or more, however
// few the features, on this many threads or more: once a chunk's threads
// add into sums of their own lines, the regrouped products outrun the
// threaded row products with the plain transposed loop.  Set from whole
// runs on the regrouped and the plain rows, alternating: 50 entries a row
// with frequencies 1/k, at 8 threads about as fast at 20,000 x 20,000
// (10^6 entries), 1.7-2.5x faster from 40,000 x 10,000 to 200,000 x
// 200,000, 0.65x at 8,000 x 8,000; on the benchmark's 200,000 x 200,000,
// 1.4x faster at 8 threads, 1.1-1.4x at 4 and 0.7x at 2.
const int64_t REGROUP_MIN_ENTRIES = (int64_t)1 << 20;
const int REGROUP_MIN_THREADS = 4;

// f(w) for TRON; with the problem's weights c_i, instance i's two terms
// are multiplied by c_i in fun, grad and Hv alike.  Its work arrays come from operator new: an exhausted heap
// surfaces as std::bad_alloc.
// fun's pass over the margins, in instance order: z[i] := z[i] * y[i]
// (the signed margin), then the squared shortfall below the band
// [1 - theta, 1 + theta] added to *low and the squared excess above it to
// *high.  The sums go on from the values given, so that a set's instances
// can be taken in consecutive parts.  With weights c, each term is c[i]
// times the square.
inline void add_band_terms(double *z, const double *y, int l, double theta, double *low, double *high,
                           const double *c = nullptr)
{
	double lo = *low, hi = *high;
	for (int i = 0; i < l; i++)
	{
		z[i] = z[i] * y[i];
		double d = z[i] - (1.0 - theta);
		if (d < 0)
			lo += c ? c[i] * (d * d) : d * d;
		double e = z[i] - (theta + 1.0);
		if (e > 0)
			hi += c ? c[i] * (e * e) : e * e;
	}
	*low = lo;
	*high = hi;
}

class QUELB_fun : public function
{
public:
	// The products run on nr_threads threads; 0 takes thread_count() for
	// problems of at least THREADED_MIN_INSTANCES instances and one thread
	// below.  One thread is the plain loops.  With regroup_rows the threads
	// regroup prob's rows in place, where the rows allow it, until the
	// objective goes (fast/primal_products.h): nothing else may read them
	// meanwhile.
	explicit QUELB_fun(const problem *prob, int nr_threads = 0, bool regroup_rows = false);
	~QUELB_fun();

	double fun(double *w);
	void grad(double *w, double *g);
	void Hv(double *s, double *Hs);
	int get_nr_variable(void);

	void Xv(double *v, double *out);
	void subXv(double *v, double *out, int selector);
	void subXTv(double *v, double *out, int selector);
	// subXv into xv and subXTv of it into out in one pass over the rows:
	// each row's product is formed and scattered while the row is in
	// cache.  The same sums in the same order, so the same bits.
	void subXTXv(double *v, double *xv, double *out, int selector);

	std::unique_ptr<double[]> z;
	std::unique_ptr<double[]> lower_coef;
	std::unique_ptr<double[]> upper_coef;
	std::unique_ptr<int[]> lower_index;
	std::unique_ptr<int[]> upper_index;
	int lower_count;
	int upper_count;
	const problem *prob_ref;
	double C1;
	double C2;
	// Whether Hv takes the fused pass (see HV_FUSED_VECTOR_BYTES); public
	// so that the benchmark can time both.
	bool fused_hv;
	// The run's threads and split points (fast/primal_products.h), or null
	// for the plain loops.
	std::unique_ptr<primal_products> threaded;
	// With threads: whether the transposed products take them too (see
	// TRANSPOSE_RANGES_VECTOR_BYTES); public so that the benchmark and the
	// tests can run both.
	bool threaded_transpose;

private:
	// grad's split of the instances into the two sets.
	void split(int begin, int end, int *lower, int *upper);
	void split_on_threads();
};

// Whether the training's run on `threads` threads has its objective
// regroup prob's rows (where they allow it): the transposed products go on
// the threads, or the rows hold about REGROUP_MIN_ENTRIES entries or more
// and the threads are REGROUP_MIN_THREADS or more.
bool regroups_rows(const problem *prob, int threads);

// The trust-region branch of train: TRON on QUELB_fun of prob with
// tolerance param->eps / max(l, n) and limit 1000, printing to the current
// sink; w (n weights) is overwritten with the result.
void run_trust_region(const problem *prob, const parameter *param, double *w);

// The same run on an objective of the caller's (the benchmark wraps
// QUELB_fun to count the entries each operation walks).
void run_trust_region(function *objective, const problem *prob, const parameter *param, double *w);

#endif
