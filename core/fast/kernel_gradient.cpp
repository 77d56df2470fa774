// The dual solver's kernel-mode gradient sums without the zero terms.
//
// When every entry of Q is finite, a term whose c_k is exactly zero adds a
// signed zero to a sum that started at +0.0, and such a sum is never -0.0:
// the term may be left out, or kept, without changing a bit, as long as the
// terms that remain keep ascending k.  Three ways to form u, same bits:
//  - the full loop over every k;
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
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "alloc.h"
#include "fast/gradient_sums.h"
#include "fast/kernel_gradient.h"
#include "fast/prefetch.h"
#include "parallel_rows.h"
#include "thread_count.h"

namespace {

// Instances read from Q before they are copied, at most: one cache line of
// a copy row holds as many slots.
const int PENDING = 8;

// The cost model, in units of one term read from the copy.  Measured on the
// benchmark's kernel problem: streaming one 64-byte line of a row of Q costs
// about 7 such terms, a term read from Q at random about 16, and a rebuild
// on one thread about 4 times what it costs spread over the pool.
const double STREAMED_LINE_COST = 7;
const double RANDOM_TERM_COST = 16;
const double ONE_THREAD_REBUILD_FACTOR = 4;

// The copy takes at most 30% of Q's size, and beyond 48 MiB at most a
// twentieth of it: memory policy, not speed.
const double COPY_SHARE = 0.3;
const double COPY_SHARE_LARGE = 1.0 / 20;
const double COPY_LARGE_BYTES = 48.0 * 1048576;

// A rebuild reads most of Q: spread over threads once Q is well beyond the
// caches (32 MiB), on at most 8 of them, where the rebuild's copy had
// saturated the memory bandwidth in the measurement above.
const double POOL_MIN_Q_BYTES = 32.0 * 1048576;
const int POOL_MAX_THREADS = 8;

// Rows of a copy run, and how far ahead a copy row is fetched for writing.
const int BLOCK = 64;
const int AHEAD = 16;

class kernel_gradient : public dual_gradient
{
public:
	kernel_gradient(const problem *prob, const double *ab)
		: l(prob->l), Q(prob->Q), ab(ab)
	{
		words = (l + 63) / 64;
		nonzero.reset(new uint64_t[words + 1]());
		in_set.reset(new uint64_t[words + 1]());
		const double q_bytes = (double)l * l * sizeof(double);
		const double budget = std::min(q_bytes * COPY_SHARE, q_bytes * COPY_SHARE_LARGE + COPY_LARGE_BYTES);
		capacity = l > 0 ? (int)std::min((double)l, budget / ((double)l * sizeof(double))) : 0;
		if (capacity > 0)
		{
			// Without the memory the copy is simply not used.
			seq_k.reset(new (std::nothrow) int[capacity]);
			seq_slot.reset(new (std::nothrow) int[capacity]);
			copy.reset(alloc_large_doubles((size_t)capacity * l));
			if (!seq_k || !seq_slot || !copy)
				capacity = 0;
		}
		if (capacity > 0 && q_bytes >= POOL_MIN_Q_BYTES)
		{
			const int nr_threads = std::min(POOL_MAX_THREADS, thread_count());
			if (nr_threads > 1)
				pool.reset(new (std::nothrow) parallel_rows(nr_threads));
		}
	}

	// Before every sweep with the number of active variables, and while the
	// copy does not cover the non-zero set with the number of visits left in
	// the sweep: rebuilds the copy when the non-zero set fits and the visits
	// to come would save more than the rebuild costs.
	void sweep(int remaining) override
	{
		if (capacity == 0 || count > capacity)
			return;
		const double rebuild_cost =
			(double)l * lines_touched(count) * (pool ? 1 : ONE_THREAD_REBUILD_FACTOR);
		if ((visit_cost() - count) * remaining > rebuild_cost)
			rebuild();
	}

	void changed(int i) override
	{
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

	double diagonal(int i) const override { return Q[(size_t)i * (l + 1)]; }

	double sum(int i, bool is_alpha, int remaining) override
	{
		if (!covering)
			sweep(remaining);
		if (covering)
			return is_alpha ? copy_sum<true>(i) : copy_sum<false>(i);
		if (count <= l / 2)
			return is_alpha ? bitmap_sum<true>(i) : bitmap_sum<false>(i);
		return is_alpha ? full_sum<true>(i) : full_sum<false>(i);
	}

private:
	const int l;
	const double *const Q;
	const double *const ab;
	int words = 0;
	std::unique_ptr<uint64_t[]> nonzero;  // bit k: c_k is not exactly zero (NaN counts)
	int count = 0;                        // bits set in nonzero

	int capacity = 0;                     // slots of a copy row
	bool covering = false;                // the set holds every non-zero k
	std::unique_ptr<uint64_t[]> in_set;
	std::unique_ptr<int[]> seq_k;         // the set, ascending
	std::unique_ptr<int[]> seq_slot;      // slot of seq_k[m], -1 while pending
	int seq_count = 0;
	doubles_ptr copy;                     // row i, slot s: Q[i*l + k] of the instance k in s
	int used_slots = 0;
	int pending[PENDING];
	int pending_count = 0;
	std::unique_ptr<parallel_rows> pool;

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
			return seq_count + RANDOM_TERM_COST * pending_count;
		if (count <= l / 2)
			return std::max(STREAMED_LINE_COST * lines_touched(count), (double)count);
		return STREAMED_LINE_COST * l / 8.0;
	}

	template <bool ALPHA>
	double coefficient(int k) const
	{
		return ::coefficient<ALPHA>(ab, l, k);
	}

	template <bool ALPHA>
	double full_sum(int i) const
	{
		return ::full_sum<ALPHA>(Q + (size_t)i * l, ab, l);
	}

	template <bool ALPHA>
	double bitmap_sum(int i) const
	{
		return ::bitmap_sum<ALPHA>(Q + (size_t)i * l, ab, l, nonzero.get(), words);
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

	// body(b, worker) for the blocks of BLOCK rows, on the pool when there is one.
	template <class Body>
	void run_blocks(const Body &body)
	{
		const int blocks = (l + BLOCK - 1) / BLOCK;
		if (pool)
			pool->run(blocks, body);
		else
			for (int b = 0; b < blocks; b++)
				body(b, 0);
	}

	// The pending instances into the next free slots of every row.
	void copy_pending()
	{
		const double *rows[PENDING];
		for (int p = 0; p < pending_count; p++)
			rows[p] = Q + (size_t)pending[p] * l;  // column k of Q is its row k
		const int first_slot = used_slots;
		const int n_pending = pending_count;
		auto copy_block = [&](int block, int) {
			const int end = std::min(l, (block + 1) * BLOCK);
			double *dest = copy.get() + (size_t)block * BLOCK * capacity + first_slot;
			for (int i = block * BLOCK; i < end; i++, dest += capacity)
			{
				// One line a row, far apart: fetched ahead for writing.
				if (i + AHEAD < end)
					prefetch_for_write(dest + (size_t)AHEAD * capacity);
				for (int p = 0; p < n_pending; p++)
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
		auto copy_block = [this](int block, int) {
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

std::unique_ptr<dual_gradient> fast_dual_gradient(const problem *prob, const double *alpha_beta)
{
	if (!prob->Q_finite)
		return plain_dual_gradient(prob, alpha_beta);
	return std::unique_ptr<dual_gradient>(new kernel_gradient(prob, alpha_beta));
}
