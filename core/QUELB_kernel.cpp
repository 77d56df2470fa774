// Training core: message output, dual coordinate descent, the primal
// objective for the trust-region method, SVRG, and the training driver with
// prediction.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "QUELB_kernel.h"
#include "thread_count.h"
#include "print_formatted.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();

void print_string_stdout(const char *s)
{
	fputs(s, stdout);
	fflush(stdout);
}

// malloc'd arrays for the model record; never null for a zero count, so a
// null always means exhausted memory.
double *alloc_doubles(size_t count)
{
	if (count > SIZE_MAX / sizeof(double))
		throw std::bad_alloc();
	void *p = malloc(count > 0 ? count * sizeof(double) : 1);
	if (!p)
		throw std::bad_alloc();
	return (double *)p;
}

// w . x over the stored entries of row x, in row order.
inline double row_dot(const double *w, const feature_node *x)
{
	double sum = 0;
	for (; x->index != -1; x++)
		sum += w[x->index - 1] * x->value;
	return sum;
}

inline int lowest_bit(uint64_t m)
{
#if defined(__GNUC__) || defined(__clang__)
	return __builtin_ctzll(m);
#else
	int k = 0;
	for (; !(m & 1); m >>= 1)
		k++;
	return k;
#endif
}

// A few threads started once, which run body(r) for r = 0 .. rows-1 on
// request, the calling thread taking part.  Threads that cannot be started
// leave their share to the others.  Nothing is allocated per request.
class row_pool
{
public:
	explicit row_pool(int nr_threads)
	{
		try
		{
			for (int t = 1; t < nr_threads; t++)
				threads.emplace_back(&row_pool::work, this);
		}
		catch (...)
		{
		}
	}

	~row_pool()
	{
		{
			std::lock_guard<std::mutex> lock(mutex);
			stop = true;
		}
		start.notify_all();
		for (std::thread &t : threads)
			t.join();
	}

	template <class Body>
	void run(int rows, Body &body)
	{
		job = [](void *b, int r) { (*(Body *)b)(r); };
		job_body = &body;
		job_rows = rows;
		next = 0;
		{
			std::lock_guard<std::mutex> lock(mutex);
			busy = (int)threads.size();
			generation++;
		}
		start.notify_all();
		take_rows();
		std::unique_lock<std::mutex> lock(mutex);
		done.wait(lock, [this] { return busy == 0; });
	}

private:
	std::vector<std::thread> threads;
	std::mutex mutex;
	std::condition_variable start, done;
	long generation = 0;
	int busy = 0;
	bool stop = false;
	void (*job)(void *, int) = nullptr;
	void *job_body = nullptr;
	int job_rows = 0;
	std::atomic<int> next{0};

	void take_rows()
	{
		for (int r = next++; r < job_rows; r = next++)
			job(job_body, r);
	}

	void work()
	{
		long seen = 0;
		for (;;)
		{
			{
				std::unique_lock<std::mutex> lock(mutex);
				start.wait(lock, [&] { return stop || generation != seen; });
				if (stop)
					return;
				seen = generation;
			}
			take_rows();
			{
				std::lock_guard<std::mutex> lock(mutex);
				busy--;
			}
			done.notify_one();
		}
	}
};

// The kernel-mode gradient sum of the dual solver for instance i,
//   u = sum over k = 0 .. l-1, ascending, of c_k * Q[i*l + k],
// with c_k = alpha_k - beta_k for an alpha and beta_k - alpha_k for a beta.
//
// When every entry of Q is finite, a term whose c_k is exactly zero adds a
// signed zero to a sum that started at +0.0, and such a sum is never -0.0:
// the term may be left out, or kept, without changing a bit, as long as the
// terms that remain keep ascending k.  Three ways to form u, same bits:
//  - the full loop over every k (always, when Q holds a non-finite value);
//  - the k with c_k != 0, from a bitmap scanned in ascending order;
//  - a compact copy of Q's columns for a set of instances that holds every
//    non-zero k, walked in ascending k: one short row per visit.
// Q's rows stream from memory, so the bitmap alone saves little once more
// than a few percent of the coefficients are non-zero: almost every cache
// line of the row is still touched.  The copy saves that traffic.
//
// The copy: row i of `copy` (stride `capacity`) holds Q[i*l + k] for the
// instances k of the set, in slots.  A rebuild puts the non-zero instances
// in slots 0, 1, .. in ascending order.  An instance that turns non-zero
// later is first read from Q itself (pending); every PENDING of them are
// copied together into the next free slots of every row, one cache line a
// row, from Q's row k (Q is symmetric, as the kernel stage builds it).
// `seq_k` lists the set in ascending k with the slot of each (`seq_slot`,
// -1 while pending).  Instances whose coefficient has gone back to zero stay
// in the set until the next rebuild: their terms add zeros.
class kernel_gradient
{
public:
	kernel_gradient(const problem *prob, const double *ab)
		: l(prob->l), Q(prob->Q), ab(ab), skip(prob->Q_finite != 0)
	{
		if (!skip)
			return;
		words = (l + 63) / 64;
		nonzero.reset(new uint64_t[words + 1]());
		in_set.reset(new uint64_t[words + 1]());
		// The copy takes at most 30% of Q's size, and beyond 48 MiB at most a
		// twentieth of it; without the memory it is simply not used.
		const double q_bytes = (double)l * l * sizeof(double);
		const double budget = std::min(q_bytes * 0.3, q_bytes / 20 + 48.0 * 1048576);
		capacity = l > 0 ? (int)std::min((double)l, budget / ((double)l * sizeof(double))) : 0;
		if (capacity > 0)
		{
			seq_k.reset(new (std::nothrow) int[capacity]);
			seq_slot.reset(new (std::nothrow) int[capacity]);
			copy.reset(alloc_large_doubles((size_t)capacity * l));
			if (!seq_k || !seq_slot || !copy)
				capacity = 0;
		}
		// A rebuild reads most of Q: worth a few threads once Q is well
		// beyond the caches.
		if (capacity > 0 && q_bytes >= 32.0 * 1048576)
		{
			const int nr_threads = std::min(8, thread_count());
			if (nr_threads > 1)
				pool.reset(new (std::nothrow) row_pool(nr_threads));
		}
	}

	// Called before every sweep with the number of active variables, and
	// while the copy does not cover the non-zero set with the number of
	// visits left in the sweep: rebuilds the copy when the non-zero set fits
	// and the visits to come would save more than the rebuild costs.
	void plan(int remaining)
	{
		if (!skip || capacity == 0 || count > capacity)
			return;
		const double rebuild_cost = (double)l * lines_touched(count) * (pool ? 1 : 4);
		if ((visit_cost() - count) * remaining > rebuild_cost)
			rebuild();
	}

	// Called after the value of alpha_i or beta_i has changed.
	void changed(int i)
	{
		if (!skip)
			return;
		const uint64_t bit = (uint64_t)1 << (i & 63);
		const bool was = (nonzero[i >> 6] & bit) != 0;
		const bool is = !(ab[i] - ab[l + i] == 0);
		if (was == is)
			return;
		nonzero[i >> 6] ^= bit;
		count += is ? 1 : -1;
		if (!is || !covering || (in_set[i >> 6] & bit))
			return;
		if (seq_count == capacity)
		{
			covering = false;
			return;
		}
		in_set[i >> 6] |= bit;
		int m = seq_count++;
		for (; m > 0 && seq_k[m - 1] > i; m--)
		{
			seq_k[m] = seq_k[m - 1];
			seq_slot[m] = seq_slot[m - 1];
		}
		seq_k[m] = i;
		seq_slot[m] = -1;
		pending[pending_count++] = i;
		if (pending_count == PENDING || used_slots + pending_count == capacity)
			copy_pending();
	}

	// u for instance i, with the number of visits left in the sweep.
	double sum(int i, bool is_alpha, int remaining)
	{
		if (skip && !covering)
			plan(remaining);
		if (skip && covering)
			return is_alpha ? copy_sum<true>(i) : copy_sum<false>(i);
		if (skip && count <= l / 2)
			return is_alpha ? bitmap_sum<true>(i) : bitmap_sum<false>(i);
		return is_alpha ? full_sum<true>(i) : full_sum<false>(i);
	}

private:
	// Instances read from Q before they are copied, at most: one cache line
	// of a copy row holds as many slots.
	static const int PENDING = 8;
	// Costs in units of one term read from the copy: a row line of Q
	// streamed from memory, and a term read from Q at random.
	static constexpr double LINE_COST = 7;
	static constexpr double PENDING_COST = 16;

	const int l;
	const double *const Q;
	const double *const ab;
	const bool skip;
	int words = 0;
	std::unique_ptr<uint64_t[]> nonzero;  // bit k: c_k is not exactly zero (NaN counts)
	int count = 0;                        // bits set in nonzero

	int capacity = 0;                     // slots of a copy row
	bool covering = false;                // the set holds every non-zero k
	std::unique_ptr<uint64_t[]> in_set;
	std::unique_ptr<int[]> seq_k;         // the set, ascending
	std::unique_ptr<int[]> seq_slot;      // slot of seq_k[m], -1 while pending
	int seq_count = 0;
	struct free_doubles
	{
		void operator()(double *p) const { free(p); }
	};
	std::unique_ptr<double[], free_doubles> copy;  // row i, slot s: Q[i*l + k] of the instance k in s
	int used_slots = 0;
	int pending[PENDING];
	int pending_count = 0;
	std::unique_ptr<row_pool> pool;

	// Cache lines of a row of Q that hold one of count non-zero terms
	// spread at random: (l/8) (1 - (1 - count/l)^8).
	double lines_touched(double count) const
	{
		double q = 1 - count / l;
		q *= q;
		q *= q;
		q *= q;
		return (l / 8.0) * (1 - q);
	}

	// Estimated cost of the next visit the way it would be taken now.
	double visit_cost() const
	{
		if (covering)
			return seq_count + PENDING_COST * pending_count;
		if (count <= l / 2)
			return std::max(LINE_COST * lines_touched(count), (double)count);
		return LINE_COST * l / 8.0;
	}

	template <bool ALPHA>
	double coefficient(int k) const
	{
		return ALPHA ? ab[k] - ab[l + k] : ab[l + k] - ab[k];
	}

	template <bool ALPHA>
	double full_sum(int i) const
	{
		const double *Qi = Q + (size_t)i * l;
		double u = 0;
		for (int k = 0; k < l; k++)
			u += coefficient<ALPHA>(k) * Qi[k];
		return u;
	}

	template <bool ALPHA>
	double bitmap_sum(int i) const
	{
		const double *Qi = Q + (size_t)i * l;
		double u = 0;
		for (int b = 0; b < words; b++)
			for (uint64_t m = nonzero[b]; m; m &= m - 1)
			{
				const int k = b * 64 + lowest_bit(m);
				u += coefficient<ALPHA>(k) * Qi[k];
			}
		return u;
	}

	template <bool ALPHA>
	double copy_sum(int i) const
	{
		const double *row = copy.get() + (size_t)i * capacity;
		const double *Qi = Q + (size_t)i * l;
		for (int p = 0; p < pending_count; p++)
			prefetch(Qi + pending[p]);
		const int *K = seq_k.get();
		const int *slot = seq_slot.get();
		double u = 0;
		for (int m = 0; m < seq_count; m++)
		{
			const int k = K[m];
			const double q = slot[m] >= 0 ? row[slot[m]] : Qi[k];
			u += coefficient<ALPHA>(k) * q;
		}
		return u;
	}

	static void prefetch(const double *p)
	{
#if defined(__GNUC__) || defined(__clang__)
		__builtin_prefetch(p);
#else
		(void)p;
#endif
	}

	static const int AHEAD = 16;
	static void prefetch_for_write(double *p)
	{
#if defined(__GNUC__) || defined(__clang__)
		__builtin_prefetch(p, 1);
#else
		(void)p;
#endif
	}

	// body(b) for the blocks of BLOCK rows, on the pool when there is one.
	static const int BLOCK = 64;
	template <class Body>
	void run_blocks(Body &body)
	{
		const int blocks = (l + BLOCK - 1) / BLOCK;
		if (pool)
			pool->run(blocks, body);
		else
			for (int b = 0; b < blocks; b++)
				body(b);
	}

	// The pending instances into the next free slots of every row.
	void copy_pending()
	{
		const double *rows[PENDING];
		for (int p = 0; p < pending_count; p++)
			rows[p] = Q + (size_t)pending[p] * l;  // column k of Q is its row k
		auto copy_block = [&](int block) {
			const int end = std::min(l, (block + 1) * BLOCK);
			double *dest = copy.get() + (size_t)block * BLOCK * capacity + used_slots;
			for (int i = block * BLOCK; i < end; i++, dest += capacity)
			{
				// One line a row, far apart: fetched ahead for writing.
				if (i + AHEAD < end)
					prefetch_for_write(dest + (size_t)AHEAD * capacity);
				for (int p = 0; p < pending_count; p++)
					dest[p] = rows[p][i];
			}
		};
		run_blocks(copy_block);
		for (int p = 0; p < pending_count; p++)
		{
			const int *at = std::lower_bound(seq_k.get(), seq_k.get() + seq_count, pending[p]);
			seq_slot[at - seq_k.get()] = used_slots + p;
		}
		used_slots += pending_count;
		pending_count = 0;
	}

	// The non-zero instances, ascending, into slots 0, 1, ..
	void rebuild()
	{
		seq_count = 0;
		for (int b = 0; b < words; b++)
		{
			in_set[b] = nonzero[b];
			for (uint64_t m = nonzero[b]; m; m &= m - 1)
			{
				seq_k[seq_count] = b * 64 + lowest_bit(m);
				seq_slot[seq_count] = seq_count;
				seq_count++;
			}
		}
		auto copy_block = [this](int block) {
			const int *K = seq_k.get();
			const int end = std::min(l, (block + 1) * BLOCK);
			for (int i = block * BLOCK; i < end; i++)
			{
				double *row = copy.get() + (size_t)i * capacity;
				const double *Qi = Q + (size_t)i * l;
				for (int m = 0; m < seq_count; m++)
					row[m] = Qi[K[m]];
			}
		};
		if (seq_count > 0)
			run_blocks(copy_block);
		used_slots = seq_count;
		pending_count = 0;
		covering = true;
	}
};

} // namespace

thread_local void (*QUELB_print_string)(const char *) = &print_string_stdout;

void set_print_string_function(void (*print_func)(const char *))
{
	QUELB_print_string = print_func ? print_func : &print_string_stdout;
}

namespace {
thread_local random_source current_random = &rand;
}

random_source set_random_source(random_source next)
{
	random_source previous = current_random;
	current_random = next ? next : &rand;
	return previous;
}

int draw_random()
{
	return current_random();
}

void info(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vprint_formatted(QUELB_print_string, fmt, ap);
	va_end(ap);
}

// ---------------------------------------------------------------------------
// Dual coordinate descent
//
// min over alpha, beta >= 0 of
//   1/2 (alpha-beta)' Q (alpha-beta) + 1/2 diag_alpha |alpha|^2
//   + 1/2 diag_beta |beta|^2 + (theta-1) sum alpha + (theta+1) sum beta
// Positions v < l hold alpha_v, positions v >= l hold beta_{v-l}.
void solve_cd(const problem *prob, model *model_, double eps, int kernel_type,
              cd_observer *observer)
{
	const int l = prob->l;
	const int n = prob->n;
	const double theta = prob->theta;
	const int max_iter = 1000;
	const bool kernel = kernel_type != 0;
	const double *y = prob->y;
	const double *Q = prob->Q;
	double *w = model_->w;

	std::unique_ptr<int[]> order(new int[2 * (size_t)l]);
	std::unique_ptr<double[]> alpha_beta(new double[2 * (size_t)l]);
	double *ab = alpha_beta.get();
	const double diag_alpha = (1 - theta) * (((double)l * 0.5) * (1 - theta)) / prob->lambda;
	const double diag_beta = diag_alpha / prob->mu;

	for (int k = 0; k < 2 * l; k++)
	{
		ab[k] = 0;
		order[k] = k;
	}
	// Kernel mode: the gradient sums, which leave out zero coefficients.
	std::unique_ptr<kernel_gradient> kernel_sum(kernel ? new kernel_gradient(prob, ab) : nullptr);
	if (!kernel)
		for (int j = 0; j < n; j++)
			w[j] = 0;

	int active = 2 * l;
	double pg_bound = INF;
	int iter = 0;
	while (true)
	{
		for (int k = 0; k < active; k++)
		{
			int j = k + draw_random() % (active - k);
			std::swap(order[k], order[j]);
		}

		if (kernel)
			kernel_sum->plan(active);
		double pg_max = -INF;
		double pg_min = INF;
		for (int s = 0; s < active;)
		{
			const int v = order[s];
			const bool is_alpha = v < l;
			const int i = is_alpha ? v : v - l;

			double u = 0;
			if (kernel)
				u = kernel_sum->sum(i, is_alpha, active - s);
			else
			{
				double wx = row_dot(w, prob->x[i]);
				u = is_alpha ? wx * y[i] : -wx * y[i];
			}
			const double G = is_alpha ? (theta - 1) + (diag_alpha * ab[v] + u)
			                          : (theta + 1) + (diag_beta * ab[v] + u);

			double PG;
			if (ab[v] == 0)
			{
				if (G > pg_bound)
				{
					// Shrink: swap v out of the active part and look at the
					// entry moved into position s.
					active--;
					order[s] = order[active];
					order[active] = v;
					if (observer)
						observer->visit(v, false, ab, l);
					continue;
				}
				PG = G < 0 ? G : 0;
			}
			else
				PG = G;

			pg_max = std::max(pg_max, PG);
			pg_min = std::min(pg_min, PG);

			const bool step = std::fabs(PG) > 1e-12;
			if (step)
			{
				const double diag_term = kernel ? Q[(size_t)i * (l + 1)] : prob->x_norm[i];
				const double c = (is_alpha ? diag_alpha : diag_beta) + diag_term;
				const double old_value = ab[v];
				const double new_value = std::max(old_value - PG / c, 0.0);
				if (!kernel)
				{
					const double d = is_alpha ? new_value - old_value : old_value - new_value;
					for (const feature_node *p = prob->x[i]; p->index != -1; p++)
						w[p->index - 1] = (d * y[i]) * p->value + w[p->index - 1];
				}
				ab[v] = new_value;
				if (kernel)
					kernel_sum->changed(i);
			}
			if (observer)
				observer->visit(v, step, ab, l);
			s++;
		}

		iter++;
		if (iter % 10 == 0)
			info(".");

		if (pg_max - pg_min <= eps)
		{
			if (active == 2 * l)
				break;
			info("*");
			active = 2 * l;
			pg_bound = INF;
		}
		else
			pg_bound = pg_max > 0 ? pg_max : INF;

		if (iter >= max_iter)
			break;
	}

	info("\nOptimization finished, #iter = %d\n", iter);
	if (kernel)
	{
		for (int i = 0; i < l; i++)
		{
			model_->alpha[i] = ab[i];
			model_->beta[i] = ab[l + i];
		}
	}
	else if (iter >= max_iter)
		info("WARNING: reaching max number of iterations! Using -s 1 may be faster!\n");
}

// ---------------------------------------------------------------------------
// Primal objective
//
// f(w) = 1/2 |w|^2 + C1 sum_{z_i < 1-theta} (z_i - (1-theta))^2
//                  + C2 sum_{z_i > 1+theta} (z_i - (1+theta))^2,  z_i = y_i w.x_i
QUELB_fun::QUELB_fun(const problem *prob)
	: z(new double[prob->l]), lower_coef(new double[prob->l]), upper_coef(new double[prob->l]),
	  lower_index(new int[prob->l]), upper_index(new int[prob->l]), lower_count(0),
	  upper_count(0), prob_ref(prob)
{
	const double t = 1.0 - prob->theta;
	C1 = prob->lambda / (t * ((double)prob->l * t));
	C2 = C1 * prob->mu;
}

QUELB_fun::~QUELB_fun()
{
	z.reset();
	lower_coef.reset();
	upper_coef.reset();
	lower_index.reset();
	upper_index.reset();
}

double QUELB_fun::fun(double *w)
{
	const problem *prob = prob_ref;
	const double theta = prob->theta;
	double reg = 0;
	for (int j = 0; j < prob->n; j++)
		reg += w[j] * w[j];

	Xv(w, z.get());
	double low = 0;
	double high = 0;
	for (int i = 0; i < prob->l; i++)
	{
		z[i] = z[i] * prob->y[i];
		double d = z[i] - (1.0 - theta);
		if (d < 0)
			low += d * d;
		double e = z[i] - (theta + 1.0);
		if (e > 0)
			high += e * e;
	}
	return (C1 * low + C2 * high) + 0.5 * reg;
}

void QUELB_fun::grad(double *w, double *g)
{
	const problem *prob = prob_ref;
	const int n = prob->n;
	const double theta = prob->theta;
	std::unique_ptr<double[]> p(new double[n]);
	std::unique_ptr<double[]> q(new double[n]);

	lower_count = 0;
	upper_count = 0;
	for (int i = 0; i < prob->l; i++)
	{
		const double zi = z[i];
		if (zi < 1.0 - theta)
		{
			lower_coef[lower_count] = ((zi - 1.0) + theta) * prob->y[i];
			lower_index[lower_count] = i;
			lower_count++;
		}
		else if (zi > theta + 1.0)
		{
			upper_coef[upper_count] = ((zi - 1.0) - theta) * prob->y[i];
			upper_index[upper_count] = i;
			upper_count++;
		}
	}
	subXTv(lower_coef.get(), p.get(), 1);
	subXTv(upper_coef.get(), q.get(), 2);
	for (int j = 0; j < n; j++)
		g[j] = 2 * (C1 * p[j] + C2 * q[j]) + w[j];
}

void QUELB_fun::Hv(double *s, double *Hs)
{
	const int n = prob_ref->n;
	std::unique_ptr<double[]> a(new double[lower_count]);
	std::unique_ptr<double[]> b(new double[upper_count]);
	std::unique_ptr<double[]> c(new double[n]);
	std::unique_ptr<double[]> d(new double[n]);

	subXv(s, a.get(), 1);
	subXv(s, b.get(), 2);
	subXTv(a.get(), c.get(), 1);
	subXTv(b.get(), d.get(), 2);
	for (int j = 0; j < n; j++)
		Hs[j] = 2 * (C1 * c[j] + C2 * d[j]) + s[j];
}

int QUELB_fun::get_nr_variable(void)
{
	return prob_ref->n;
}

void QUELB_fun::Xv(double *v, double *out)
{
	for (int i = 0; i < prob_ref->l; i++)
		out[i] = row_dot(v, prob_ref->x[i]);
}

void QUELB_fun::subXv(double *v, double *out, int selector)
{
	const int *index = selector == 1 ? lower_index.get() : upper_index.get();
	const int count = selector == 1 ? lower_count : selector == 2 ? upper_count : 0;
	for (int k = 0; k < count; k++)
		out[k] = row_dot(v, prob_ref->x[index[k]]);
}

void QUELB_fun::subXTv(double *v, double *out, int selector)
{
	const int *index = selector == 1 ? lower_index.get() : upper_index.get();
	const int count = selector == 1 ? lower_count : selector == 2 ? upper_count : 0;
	for (int j = 0; j < prob_ref->n; j++)
		out[j] = 0;
	for (int k = 0; k < count; k++)
		for (const feature_node *p = prob_ref->x[index[k]]; p->index != -1; p++)
			out[p->index - 1] = v[k] * p->value + out[p->index - 1];
}

// ---------------------------------------------------------------------------
// SVRG shuffle draws

int shuffle_draw_linux(int k, random_source next)
{
	return next() % (k + 1);
}

int shuffle_draw_windows(int k, random_source next)
{
	// Uniform in 0..k from 15-bit blocks: widen the candidate until its
	// all-ones mask reaches k, reject candidates of the biased tail.
	const uint64_t range = (uint64_t)k + 1;
	for (;;)
	{
		uint64_t r = 0;
		uint64_t mask = 0;
		while (mask < (uint64_t)k)
		{
			int block;
			do
				block = next();
			while (block > 32767);
			r = (r << 15) | (uint64_t)block;
			mask = (mask << 15) | 0x7FFF;
		}
		if (r / range < mask / range || mask % range == (uint64_t)k)
			return (int)(r % range);
	}
}

int shuffle_draw(int k, random_source next)
{
#ifdef _WIN32
	return shuffle_draw_windows(k, next);
#else
	return shuffle_draw_linux(k, next);
#endif
}

// ---------------------------------------------------------------------------
// SVRG
//
// F(w) = 1/2 |w|^2 + (1/l) sum_i loss_i(w.x_i), the weights kept as w / scale
// so that the shrink by (1 - step) of every inner step costs nothing.
svrg::svrg(int n, double lambda, double mu, double theta, double step_size, double eps,
           int times, double *w)
	: n(n), lambda(lambda), mu(mu), theta(theta), step_size(step_size), eps(eps), times(times),
	  w(w), w_snapshot(new double[n]), g(new double[n]), g_prev(new double[n]),
	  dense_term(new double[n]), scale(1.0)
{
	const double t = 1.0 - theta;
	C1 = lambda / (t * t);
	C2 = C1 * mu;
}

svrg::~svrg() {}

void svrg::reset(double *v)
{
	for (int k = 0; k < n; k++)
		v[k] = 0.0;
}

double svrg::gradient_norm()
{
	double sum = 0;
	for (int k = 0; k < n; k++)
		sum += g[k] * g[k];
	return sum;
}

void svrg::renorm()
{
	for (int k = 0; k < n; k++)
		w[k] = w[k] / scale;
	scale = 1.0;
}

double svrg::dloss(double p, double y)
{
	const double z = p * y;
	if ((1.0 - theta) > z)
		return ((z + theta) - 1.0) * ((C1 + C1) * y);
	else if (z > (theta + 1.0))
		return ((z - theta) - 1.0) * ((C2 + C2) * y);
	return 0.0;
}

void svrg::full_gradient(const problem *prob)
{
	reset(g.get());
	for (int i = 0; i < prob->l; i++)
	{
		const feature_node *x = prob->x[i];
		const double d = dloss(row_dot(w, x), prob->y[i]);
		for (; x->index != -1; x++)
			g[x->index - 1] = (d * x->value) + g[x->index - 1];
	}
	const double l = (double)prob->l;
	for (int k = 0; k < n; k++)
		g[k] = (g[k] / l) + w[k];
}

// v := (1 - step) (v + step (a - c) x) + step (w_snapshot - g), v = w / scale.
void svrg::train_svrg_one(const feature_node *x, double y, double step)
{
	const double c = dloss(row_dot(w, x) / scale, y);
	const double a = dloss(row_dot(w_snapshot.get(), x), y);
	const double b = (step * scale) * (a - c);
	scale = scale / (1.0 - step);
	const double dense_factor = step * scale;
	for (int k = 0; k < n; k++)
		w[k] = (dense_factor * dense_term[k]) + w[k];
	if (b != 0.0)
		for (; x->index != -1; x++)
			w[x->index - 1] = (b * x->value) + w[x->index - 1];
	if (scale > 100000.0)
		renorm();
}

void svrg::train_svrg(const problem *prob)
{
	const int l = prob->l;
	std::unique_ptr<int[]> perm(new int[l]);

	auto take_snapshot = [&]() {
		for (int k = 0; k < n; k++)
		{
			g_prev[k] = g[k];
			w_snapshot[k] = w[k];
		}
		for (int k = 0; k < n; k++)
			dense_term[k] = w_snapshot[k] - g[k];
	};

	reset(w);
	full_gradient(prob);
	take_snapshot();
	double gn = gradient_norm();
	int iter = 0;
	while (gn > eps)
	{
		if (iter == 100)
		{
			info("Warning: reach the maximum iteration number\n");
			break;
		}
		iter++;
		for (int t = 0; t < times; t++)
		{
			for (int k = 0; k < l; k++)
				perm[k] = k;
			for (int k = 1; k < l; k++)
				std::swap(perm[k], perm[shuffle_draw(k, current_random)]);
			for (int k = 0; k < l; k++)
				train_svrg_one(prob->x[perm[k]], prob->y[perm[k]], step_size);
		}
		renorm();
		full_gradient(prob);
		gn = gradient_norm();
		info("iter %d  |g|^2 %f  step_size %f\n", iter, gn, step_size);

		if (iter > 1)
		{
			// Barzilai-Borwein step from the last two snapshots; weights that
			// did not move give 0/0, and then the step size stays.
			double num = 0;
			double den = 0;
			for (int k = 0; k < n; k++)
			{
				const double dw = w[k] - w_snapshot[k];
				const double dg = g[k] - g_prev[k];
				num += dw * dw;
				den += dw * dg;
			}
			const double bb = num / (((double)times * den) * (double)l);
			if (std::isfinite(bb) && bb > 0)
				step_size = bb;
		}
		take_snapshot();
	}
}

// ---------------------------------------------------------------------------
// Training driver

namespace {

void run_trust_region(const problem *prob, const parameter *param, double *w)
{
	std::unique_ptr<QUELB_fun> fun_obj(new QUELB_fun(prob));
	const double m = (double)std::max(prob->l, prob->n);
	TRON tron_obj(fun_obj.get(), param->eps / m, 1000);
	tron_obj.set_print_string(QUELB_print_string);
	tron_obj.tron(w);
	fun_obj.reset();
}

void run_svrg(const problem *prob, const parameter *param, double *w)
{
	const double m = (double)std::max(prob->l, prob->n);
	svrg solver(prob->n, prob->lambda, prob->mu, prob->theta, 1.0 / m, param->eps / m,
	            param->times, w);
	solver.train_svrg(prob);
}

double kernel_decision_value(const model *model_, const double *Q_test_row, int l)
{
	double value = 0;
	for (int j = 0; j < l; j++)
		value = (model_->alpha[j] - model_->beta[j]) * Q_test_row[j] + value;
	return value;
}

// The same sum over the instances whose coefficient is not exactly zero,
// listed in ascending order with their coefficients; the skipped terms
// would add signed zeros (Q_test being finite) to a sum that started at
// +0.0, which changes no bit.
double kernel_decision_value(const int *index, const double *coefficient, int count,
                             const double *Q_test_row)
{
	double value = 0;
	for (int m = 0; m < count; m++)
		value = coefficient[m] * Q_test_row[index[m]] + value;
	return value;
}

// w . t over the stored entries of test row t; a feature the training set
// never had (index above n) carries weight 0.
double linear_decision_value(const double *w, int n, const feature_node *t)
{
	double value = 0;
	for (; t->index != -1; t++)
		if (t->index <= n)
			value += w[t->index - 1] * t->value;
	return value;
}

} // namespace

void predict(const problem *prob, const parameter *param, model *model_)
{
	const int l_test = prob->l_test;
	const int l = prob->l;
	const bool kernel = param->kernel_type != 0;

	// Kernel mode with a finite Q_test: the non-zero coefficients once.
	std::unique_ptr<int[]> nz_index;
	std::unique_ptr<double[]> nz_coefficient;
	int nz_count = 0;
	const bool skip_zero = kernel && prob->Q_test_finite && l_test > 0;
	if (skip_zero)
	{
		nz_index.reset(new int[l > 0 ? l : 1]);
		nz_coefficient.reset(new double[l > 0 ? l : 1]);
		for (int j = 0; j < l; j++)
		{
			const double c = model_->alpha[j] - model_->beta[j];
			if (!(c == 0))
			{
				nz_index[nz_count] = j;
				nz_coefficient[nz_count] = c;
				nz_count++;
			}
		}
	}

	int correct = 0;
	for (int i = 0; i < l_test; i++)
	{
		const double *row = kernel ? prob->Q_test + (size_t)i * l : nullptr;
		const double value =
			!kernel    ? linear_decision_value(model_->w, prob->n, prob->x_test[i])
			: skip_zero ? kernel_decision_value(nz_index.get(), nz_coefficient.get(), nz_count, row)
			            : kernel_decision_value(model_, row, l);
		model_->pre_value[i] = value;
		model_->pre[i] = value >= 0 ? 1 : -1;
		if (model_->pre[i] == prob->y_test[i])
			correct++;
	}
	model_->acc = (double)correct / (double)l_test;
	info("Accuracy = %g%% (%d/%d)\n", model_->acc * 100, correct, l_test);
}

model *train_without_prediction(const problem *prob, const parameter *param)
{
	model *model_ = (model *)calloc(1, sizeof(model));
	if (!model_)
		return nullptr;
	try
	{
		if (param->kernel_type != 0)
		{
			info("Solver: Dual Coordinate Descent\n");
			model_->alpha = alloc_doubles((size_t)prob->l);
			model_->beta = alloc_doubles((size_t)prob->l);
			solve_cd(prob, model_, param->eps, param->kernel_type);
		}
		else
		{
			model_->w = alloc_doubles((size_t)prob->n);
			if (param->solver_type == 0)
			{
				info("Solver: Dual Coordinate Descent method\n");
				solve_cd(prob, model_, param->eps, 0);
			}
			else if (param->solver_type == 1)
			{
				info("Solver: Trust Region Newton method\n");
				run_trust_region(prob, param, model_->w);
			}
			else
			{
				info("Solver: SVRG\n");
				run_svrg(prob, param, model_->w);
			}
		}
	}
	catch (const std::bad_alloc &)
	{
		free_and_destroy_model(model_);
		free(model_);
		return nullptr;
	}
	return model_;
}

model *train(const problem *prob, const parameter *param)
{
	model *model_ = train_without_prediction(prob, param);
	if (!model_)
		return nullptr;
	try
	{
		model_->pre = alloc_doubles((size_t)prob->l_test);
		model_->pre_value = alloc_doubles((size_t)prob->l_test);
		predict(prob, param, model_);
	}
	catch (const std::bad_alloc &)
	{
		free_and_destroy_model(model_);
		free(model_);
		return nullptr;
	}
	return model_;
}

void free_and_destroy_model(model *model_)
{
	free(model_->pre);
	free(model_->pre_value);
	if (model_->alpha)
		free(model_->alpha);
	if (model_->beta)
		free(model_->beta);
	if (model_->w)
		free(model_->w);
	model_->pre = model_->pre_value = model_->alpha = model_->beta = model_->w = nullptr;
}
