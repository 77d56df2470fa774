// The trust region's products over regrouped rows (grouped_products.h).
#include "fast/grouped_products.h"
#include "fast/prefetch.h"

#include <atomic>
#include <cstring>

namespace {

// Set members of one task of a pass over a set.
const int MARK_BLOCK = 4096;

// Entries between fetching one and reading it: a block's group is a few
// thousand entries, too short a run for the hardware to catch up with, and
// at a few nanoseconds an entry a fetch must start a memory latency ahead
// (128 measured 10-17% faster than 32, at 200,000 and 10^6 features).
const int AHEAD = 128;

// The first lines of a group.
inline void prefetch_group(const grouped_entry *begin, const grouped_entry *end)
{
	for (int k = 0; k < AHEAD && begin + k < end; k += 4)
		prefetch_passing(begin + k);
}

// p where keep, else +0.0, without a branch: whether a row is in a set
// follows no pattern a branch predictor could learn.
inline double kept_or_zero(double p, bool keep)
{
	uint64_t b;
	std::memcpy(&b, &p, sizeof b);
	b &= -(uint64_t)keep;
	std::memcpy(&p, &b, sizeof b);
	return p;
}

} // namespace

grouped_products::grouped_products(const problem *prob, const std::vector<int> &bounds, parallel_rows &pool)
	: pool(pool), bounds(bounds), rows(prob->x, prob->l, prob->n, bounds, pool)
{
	if (!rows.grouped())
		return;
	const size_t l = (size_t)prob->l;
	set_of.reset(new int8_t[l]);
	std::fill(set_of.get(), set_of.get() + l, (int8_t)-1);
	value_of.reset(new double[l]);
	std::fill(value_of.get(), value_of.get() + l, 0.0);
	place_sums();
	row_sums.reset(new double[l]);
}

// Each chunk's sums from a cache line of their own.
void grouped_products::place_sums()
{
	const size_t line = 64 / sizeof(double);
	sum_start.resize(bounds.size() - 1);
	size_t room = 0;
	for (size_t c = 0; c + 1 < bounds.size(); c++)
	{
		sum_start[c] = room;
		room += (2 * (size_t)(bounds[c + 1] - bounds[c]) + line - 1) / line * line;
	}
	sum_store.reset(new double[room + line]);
	const size_t misplaced = (uintptr_t)sum_store.get() / sizeof(double) % line;
	sums = sum_store.get() + (line - misplaced) % line;
}

// Each row's entries chunk after chunk: row order, as the rows' indices
// never go down.
void grouped_products::block_products(int b, const double *v, double *out) const
{
	std::fill(out + rows.first_row(b), out + rows.first_row(b + 1), 0.0);
	for (int ch = 0; ch < rows.chunks(); ch++)
		for (const grouped_entry *e = rows.begin(b, ch); e != rows.end(b, ch); e++)
			out[e->row] += v[e->index - 1] * e->value;
}

void grouped_products::Xv(const double *v, double *out)
{
	pool.run(rows.blocks(), [&](int b, int) { block_products(b, v, out); });
}

// Every row's product, then the members' picked out: a pass over all rows
// costs no more than one over the members, which lie spread among them.
void grouped_products::set_products(const set_pair &s, const double *v, double *const out[2])
{
	Xv(v, row_sums.get());
	for (int t = 0; t < 2; t++)
		for_members(s, t, [&](int k, int i) { out[t][k] = row_sums[i]; });
}

// Adds each entry's product into its feature's sum of its row's set, or
// +0.0 where the row is in neither (slot 1, as -1 & 1 is 1).
void grouped_products::chunk_sums(int ch) const
{
	double *const to = sums + sum_start[ch];
	const int first = bounds[ch] + 1;
	for (int b = 0; b < rows.blocks(); b++)
	{
		// The next block's group is far away: start fetching it now.
		if (b + 1 < rows.blocks())
			prefetch_group(rows.begin(b + 1, ch), rows.end(b + 1, ch));
		for (const grouped_entry *e = rows.begin(b, ch); e != rows.end(b, ch); e++)
		{
			prefetch_passing(reinterpret_cast<const void *>((uintptr_t)e + AHEAD * sizeof *e));
			const int t = set_of[e->row];
			const double p = kept_or_zero(value_of[e->row] * e->value, t >= 0);
			double *const o = to + 2 * (size_t)(e->index - first) + (t & 1);
			*o = p + *o;
		}
	}
}

bool grouped_products::mark(const set_pair &s, int t)
{
	std::atomic<bool> alone{true};
	for_members(s, t, [&](int k, int i) {
		if (set_of[i] != -1)
		{
			alone.store(false, std::memory_order_relaxed);
			return;
		}
		set_of[i] = (int8_t)t;
		value_of[i] = s.value[t][k];
	});
	return alone;
}

void grouped_products::unmark(const set_pair &s, int t)
{
	for_members(s, t, [&](int, int i) { set_of[i] = -1; });
}

// body(k, i) for each member k of set t, instance i, on the threads.
template <class Body>
void grouped_products::for_members(const set_pair &s, int t, const Body &body)
{
	pool.run((s.count[t] + MARK_BLOCK - 1) / MARK_BLOCK, [&](int blk, int) {
		const int end = std::min(s.count[t], (blk + 1) * MARK_BLOCK);
		for (int k = blk * MARK_BLOCK; k < end; k++)
			body(k, s.index[t][k]);
	});
}
