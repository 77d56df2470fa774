// The kernel row store (kernel_rows.h).
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "alloc.h"
#include "fast/gradient_sums.h"
#include "fast/kernel_stage.h"
#include "kernel_eval.h"
#include "kernel_rows.h"

namespace {

// A cache row's state: free, waiting for a worker, being computed, ready.
enum
{
	EMPTY,
	QUEUED,
	TAKEN,
	READY
};

// The next read of a row that is not read again this sweep.
const int NEVER = INT_MAX;

const int GROUP = Q_rows::GROUP;

// Rows computed ahead of the walk at most, per thread (the walk's
// included, which takes groups when it would wait): enough that each has
// a group waiting when it finishes one.  Never more than half
// the cache, whose other half keeps the rows read again.
const int AHEAD_GROUPS = 2;

// Cache rows handed to the workers together.
struct row_group
{
	int slot[GROUP];
	int count = 0;
	std::shared_ptr<const std::vector<int>> columns;  // null: whole rows
};

// A cached row lacking more than this many wanted entries (or an eighth
// of a row) is completed ahead of the walk by a worker rather than by the
// walk.
const int COMPLETE_HERE = 64;

// Positions planned ahead of the walk at most, per row that may be in
// flight: rows brought in far ahead take the cache's room from rows read
// before them.
const int WINDOW_PER_ROW = 2;

// Positions after the walk's searched at most for rows to compute with its
// own, without workers: a group costs about as much as one of its rows.
const int HERE_WINDOW = 32 * GROUP;

} // namespace

struct kernel_rows::state
{
	const int l;
	const int cache;
	Q_rows rows;
	doubles_ptr memory;              // cache rows, then the walk's own row
	std::unique_ptr<double[]> diag;

	std::vector<int> slot_row;       // instance of each cache row, -1 for none
	std::vector<int> slot_next;      // its next read in the sweep (a position)
	std::vector<unsigned char> pending;  // handed out, not seen ready by the walk
	std::unique_ptr<std::atomic<int>[]> slot_state;
	std::unique_ptr<unsigned char[]> slot_finite;
	std::vector<int> row_slot;       // cache row of each instance, -1 for none
	std::vector<int> next_read;      // per entry of the order: where its instance comes again
	std::vector<int> first_read;     // per instance: its first position this sweep
	int walk_at = 0;                 // the walk's position
	int scan_at = 0;                 // where the next search for a victim starts
	std::vector<int> spare;          // rows free or not read again this sweep, some planned since
	int walk_instance = -1;          // and its instance

	// Rows of only the wanted columns (with a wanted bitmap): which entries
	// each cache row (and the walk's own, the last) holds.
	const uint64_t *wanted;
	int wanted_count = 0;
	const int words;
	std::unique_ptr<uint64_t[]> have;
	std::vector<int> have_count;
	std::vector<std::vector<int>> missing;  // per worker: columns to add
	std::shared_ptr<const std::vector<int>> columns;  // the wanted ones, ascending
	bool columns_stale = true;

	// Work ahead of the walk (only with workers).
	int planned = 0;                 // positions below this one are planned
	long issued = 0;                 // rows handed out
	std::atomic<long> completed{0};  // of them, ready
	int max_ahead = 0;               // rows handed out and not ready, at most
	int window = 0;                  // positions planned past the walk's, at most
	int here_window = 0;             // the same without workers
	int tail = 0;                    // last active entries planned against shrinking
	int complete_here = 0;           // entries the walk adds to a row at most
	row_group gathering;             // rows not yet handed to the workers
	std::deque<row_group> queue;
	std::mutex mutex;
	std::condition_variable work, ready;
	bool stop = false;
	int sleepers = 0;                // workers waiting for work (under mutex)
	bool walk_sleeps = false;        // the walk waits for a row (under mutex)
	std::vector<std::thread> workers;  // its own threads, not the call's pool (parallel_rows.h)

	state(const problem *prob, const parameter *param, int cache, int threads, const uint64_t *wanted)
		: l(prob->l), cache(cache),
		  rows(prob, kernel_eval{param->kernel_type, param->degree, param->gamma, param->coef0}, threads),
		  memory(alloc_matrix(cache + 1, prob->l)), diag(new double[(size_t)prob->l + 1]),
		  slot_row(cache + 1, -1), slot_next(cache + 1, NEVER), pending(cache + 1, 0),
		  slot_state(new std::atomic<int>[cache + 1]),
		  slot_finite(new unsigned char[cache + 1]), row_slot(prob->l, -1), next_read(2 * (size_t)prob->l, NEVER),
		  first_read(prob->l, NEVER), wanted(wanted), words((prob->l + 63) / 64),
		  have(wanted ? new uint64_t[(size_t)(cache + 1) * words + 1]() : nullptr),
		  have_count(wanted ? cache + 1 : 0, 0), missing(wanted ? threads : 0, std::vector<int>(prob->l + 1))
	{
		if (!memory)
			throw std::bad_alloc();
		const kernel_eval K = {param->kernel_type, param->degree, param->gamma, param->coef0};
		for (int i = 0; i < l; i++)
		{
			const double d = dot(prob->x[i], prob->x[i]);
			diag[i] = K(d, prob->x_norm[i], prob->x_norm[i]) * (prob->y[i] * prob->y[i]);
		}
		for (int c = 0; c <= cache; c++)
			slot_state[c].store(EMPTY);
		for (int w = 1; w < threads; w++)
		{
			try
			{
				workers.emplace_back([this, w] { serve(w); });
			}
			catch (...)
			{
				break;  // the started ones carry the work
			}
		}
		max_ahead = std::min(cache / 2, ((int)workers.size() + 1) * GROUP * AHEAD_GROUPS);
		window = std::min(cache / 2, WINDOW_PER_ROW * max_ahead);
		here_window = std::min(cache / 2, HERE_WINDOW);
		tail = std::min(cache / 4, 2 * GROUP);
		complete_here = std::min(COMPLETE_HERE, l / 8);
	}

	~state()
	{
		{
			std::lock_guard<std::mutex> lock(mutex);
			stop = true;
		}
		work.notify_all();
		for (std::thread &t : workers)
			t.join();
	}

	int instance(int v) const { return v < l ? v : v - l; }
	double *slot_memory(int c) const { return memory.get() + (size_t)c * l; }

	// The wanted columns now, or null for whole rows.
	std::shared_ptr<const std::vector<int>> current_columns()
	{
		if (!wanted || !columns_stale)
			return columns;
		std::shared_ptr<std::vector<int>> fresh(new std::vector<int>());
		fresh->reserve((size_t)wanted_count);
		for (int b = 0; b < words; b++)
			for (uint64_t m = wanted[b]; m; m &= m - 1)
				fresh->push_back(b * 64 + lowest_bit(m));
		columns = fresh;
		columns_stale = false;
		return columns;
	}

	// Computes the claimed rows in `slots` (the columns of `cols`, or whole)
	// on worker's scratch and marks them ready.
	void compute(int worker, const int *slots, int count, const std::vector<int> *cols)
	{
		int which[GROUP] = {};
		double *dest[GROUP] = {};
		for (int k = 0; k < count; k++)
		{
			which[k] = slot_row[slots[k]];
			dest[k] = slot_memory(slots[k]);
		}
		if (!cols)
		{
			const unsigned finite = rows.fill(worker, which, count, dest);
			for (int k = 0; k < count; k++)
				slot_finite[slots[k]] = (finite >> k) & 1;
		}
		else
		{
			// Rows that hold nothing yet together, the others each for the
			// columns it lacks.
			int fresh[GROUP];
			double *fresh_dest[GROUP];
			int nfresh = 0;
			for (int k = 0; k < count; k++)
				if (have_count[slots[k]] == 0)
				{
					fresh_dest[nfresh] = dest[k];
					fresh[nfresh++] = which[k];
				}
				else
					add_columns(worker, slots[k], *cols);
			if (nfresh > 0)
				rows.fill(worker, fresh, nfresh, fresh_dest, cols->data(), (int)cols->size());
			for (int k = 0; k < count; k++)
			{
				const int c = slots[k];
				slot_finite[c] = 1;  // surely finite
				if (have_count[c] == 0)
					mark_columns(c, cols->data(), (int)cols->size());
			}
		}
		for (int k = 0; k < count; k++)
			slot_state[slots[k]].store(READY, std::memory_order_release);
	}

	// Row c now holds the ncols columns cols as well.
	void mark_columns(int c, const int *cols, int ncols)
	{
		uint64_t *h = have.get() + (size_t)c * words;
		for (int m = 0; m < ncols; m++)
			h[cols[m] >> 6] |= (uint64_t)1 << (cols[m] & 63);
		have_count[c] += ncols;
	}

	// The columns of cols that row c lacks, on worker's scratch.
	void add_columns(int worker, int c, const std::vector<int> &cols)
	{
		const uint64_t *h = have.get() + (size_t)c * words;
		std::vector<int> &add = missing[worker];
		int n = 0;
		for (int j : cols)
			if (!(h[j >> 6] & ((uint64_t)1 << (j & 63))))
				add[n++] = j;
		fill_columns(worker, c, slot_row[c], add.data(), n);
	}

	// The n columns cols of row c (of instance i), on worker's scratch.
	void fill_columns(int worker, int c, int i, const int *cols, int n)
	{
		if (n == 0)
			return;
		double *dest = slot_memory(c);
		rows.fill(worker, &i, 1, &dest, cols, n);
		mark_columns(c, cols, n);
	}

	// Row c holds nothing.
	void clear_columns(int c)
	{
		if (!wanted)
			return;
		uint64_t *h = have.get() + (size_t)c * words;
		std::fill(h, h + words, 0);
		have_count[c] = 0;
	}

	// Row i into the walk's own row.
	int walk_row(int i)
	{
		slot_row[cache] = i;
		clear_columns(cache);
		const int c = cache;
		compute(0, &c, 1, current_columns().get());
		return cache;
	}

	// The wanted entries that row c (of instance i) lacks, computed here
	// together.
	void complete(int c, int i)
	{
		const uint64_t *h = have.get() + (size_t)c * words;
		std::vector<int> &add = missing[0];
		int n = 0;
		for (int b = 0; b < words; b++)
			for (uint64_t m = wanted[b] & ~h[b]; m; m &= m - 1)
				add[n++] = b * 64 + lowest_bit(m);
		fill_columns(0, c, i, add.data(), n);
	}

	// Claims a cache row that waits for a worker.
	bool claim(int c)
	{
		int expected = QUEUED;
		return slot_state[c].compare_exchange_strong(expected, TAKEN, std::memory_order_acq_rel);
	}

	// Computes the rows of g that no one has taken, on worker's scratch;
	// false when there were none.
	bool run_group(int worker, const row_group &g)
	{
		int mine[GROUP];
		int count = 0;
		for (int k = 0; k < g.count; k++)
			if (claim(g.slot[k]))
				mine[count++] = g.slot[k];
		if (count == 0)
			return false;
		compute(worker, mine, count, g.columns.get());
		completed.fetch_add(count);
		return true;
	}

	void serve(int worker)
	{
		while (true)
		{
			row_group g;
			{
				std::unique_lock<std::mutex> lock(mutex);
				sleepers++;
				work.wait(lock, [this] { return stop || !queue.empty(); });
				sleepers--;
				if (stop)
					return;
				g = queue.front();
				queue.pop_front();
			}
			if (!run_group(worker, g))
				continue;
			bool wake;
			{
				std::lock_guard<std::mutex> lock(mutex);
				wake = walk_sleeps;
			}
			if (wake)
				ready.notify_all();
		}
	}

	// Whether cache row c may be given to another instance: it is not
	// handed out, or it is ready.  Only the walk's thread asks.
	bool settled(int c)
	{
		if (pending[c] && slot_state[c].load(std::memory_order_acquire) == READY)
			pending[c] = 0;
		return !pending[c];
	}

	// Whether cache row c is free or, settled, not read again this sweep (a
	// row whose next read lies behind the walk, its entry moved by
	// shrinking, is not).
	bool spent(int c)
	{
		return slot_row[c] < 0 || ((slot_next[c] == NEVER || slot_next[c] < walk_at) && settled(c));
	}

	// The cache row to give to an instance read at position p: a free one,
	// else the settled one read farthest ahead, if that is after p.  -1 for
	// none.  Reads the walk's own records alone, but for the rows handed
	// out.
	int victim(int p)
	{
		// A row never read again is as good as any: the spare ones first.
		while (!spare.empty())
		{
			const int c = spare.back();
			spare.pop_back();
			if (spent(c))
				return c;
		}
		// Else a scan, from where the last one ended, that stops at the first
		// row not read again.
		int best = -1;
		int best_next = 0;
		for (int k = 0; k < cache; k++)
		{
			const int c = scan_at + k < cache ? scan_at + k : scan_at + k - cache;
			if (slot_row[c] < 0)
			{
				scan_at = c + 1 < cache ? c + 1 : 0;
				return c;
			}
			const int next = slot_next[c] < walk_at ? NEVER : slot_next[c];
			if (next <= p || (best >= 0 && next <= best_next) || !settled(c))
				continue;
			best = c;
			best_next = next;
			if (next == NEVER)
			{
				scan_at = c + 1 < cache ? c + 1 : 0;
				break;
			}
		}
		return best;
	}

	// Gives cache row c to instance i, read next at p.
	void assign(int c, int i, int p)
	{
		if (slot_row[c] >= 0)
			row_slot[slot_row[c]] = -1;
		slot_row[c] = i;
		slot_next[c] = p;
		row_slot[i] = c;
		clear_columns(c);
	}

	void hand_out()
	{
		bool wake;
		gathering.columns = current_columns();
		{
			std::lock_guard<std::mutex> lock(mutex);
			queue.push_back(gathering);
			wake = sleepers > 0;
		}
		if (wake)
			work.notify_one();
		gathering.count = 0;
	}

	// Instance i is read at position p: a cached row keeps the nearest
	// read, a missing one goes to the workers if a cache row may go for it.
	bool plan_read(int i, int p, int s)
	{
		const int c = row_slot[i];
		if (c >= 0)
		{
			if (slot_next[c] < s || slot_next[c] > p)
				slot_next[c] = p;
			// (Only a settled row's count of entries may be read.)
			if (wanted && i != walk_instance && settled(c) && wanted_count - have_count[c] > complete_here)
				queue_row(c);
			return true;
		}
		const int v = victim(p);
		if (v < 0)
			return false;
		assign(v, i, p);
		queue_row(v);
		return true;
	}

	// Cache row c, assigned, for the workers: in whole groups, which the
	// blocked code computes for about the price of one row.
	void queue_row(int c)
	{
		pending[c] = 1;
		slot_state[c].store(QUEUED, std::memory_order_release);
		issued++;
		gathering.slot[gathering.count++] = c;
		if (gathering.count == GROUP)
			hand_out();
	}

	// Hands the rows read at positions after s to the workers, in the
	// order, as far as the cache and the look-ahead allow.  Shrinking
	// moves the last active entries to the walk's position, one by one:
	// their rows are planned too, as read at the plan's end.
	void plan(const int *order, int s, int active)
	{
		int p = std::max(planned, s + 1);
		for (int q = active - 1; q >= p && q >= active - tail; q--)
			if (!plan_read(instance(order[q]), p, s))
				break;
		const int window_end = s + 1 + window;
		for (; p < active && p < window_end && issued - completed.load() < max_ahead; p++)
			if (!plan_read(instance(order[p]), p, s))
				break;
		planned = p;
		// The sweep's last rows need not wait for a whole group.
		if (planned == active && gathering.count > 0)
			hand_out();
	}

	// Without workers: row i for position s, with the rows of the next
	// positions that miss, computed together on the walk's thread.
	int compute_here(const int *order, int s, int active, int i)
	{
		int group[GROUP];
		int count = 0;
		int c = victim(s);
		if (c < 0)
			return walk_row(i);  // every cache row is read before s comes back
		assign(c, i, s);
		slot_state[c].store(TAKEN, std::memory_order_relaxed);
		group[count++] = c;
		for (int p = s + 1; p < active && p <= s + here_window && count < GROUP; p++)
		{
			const int r = instance(order[p]);
			if (row_slot[r] >= 0)
				continue;
			const int v = victim(p);
			if (v < 0)
				break;
			assign(v, r, p);
			slot_state[v].store(TAKEN, std::memory_order_relaxed);
			group[count++] = v;
		}
		compute(0, group, count, current_columns().get());
		return c;
	}

	// Claims for the walk cache row c, when no worker has taken it, and
	// with it up to a group: the rows gathered for the workers, then those
	// planned after position s that wait in the queue.  0 when c is taken.
	int claim_for_walk(int c, const int *order, int s, int active, int *mine)
	{
		if (!claim(c))
			return 0;
		int n = 0;
		mine[n++] = c;
		int kept = 0;
		for (int k = 0; k < gathering.count; k++)
		{
			const int g = gathering.slot[k];
			if (n < GROUP && claim(g))
				mine[n++] = g;
			else if (slot_state[g].load(std::memory_order_relaxed) == QUEUED)
				gathering.slot[kept++] = g;
		}
		gathering.count = kept;
		for (int p = s + 1; p < planned && p < active && n < GROUP; p++)
		{
			const int r = row_slot[instance(order[p])];
			if (r >= 0 && r < cache && claim(r))
				mine[n++] = r;
		}
		return n;
	}

	// Computes the rows claimed for the walk.
	void compute_claimed(const int *mine, int n)
	{
		compute(0, mine, n, current_columns().get());
		completed.fetch_add(n);
	}

	// Computes a group from the queue, as a worker does; false when the
	// queue is empty.
	bool help()
	{
		row_group g;
		{
			std::lock_guard<std::mutex> lock(mutex);
			if (queue.empty())
				return false;
			g = queue.front();
			queue.pop_front();
		}
		run_group(0, g);
		return true;
	}

	// Waits until cache row c, read at position s, is ready.  The walk
	// computes c itself when no worker has taken it; otherwise, rather
	// than wait, it takes the queue's groups, and sleeps when there are
	// none.
	void wait_for(int c, const int *order, int s, int active)
	{
		auto is_ready = [&] { return slot_state[c].load(std::memory_order_acquire) == READY; };
		if (is_ready())
			return;
		int mine[GROUP];
		if (const int n = claim_for_walk(c, order, s, active, mine))
		{
			compute_claimed(mine, n);
			return;
		}
		while (!is_ready())
			if (!help())
			{
				std::unique_lock<std::mutex> lock(mutex);
				walk_sleeps = true;
				ready.wait(lock, is_ready);
				walk_sleeps = false;
			}
	}

	const double *row(const int *order, int s, int active, bool *finite)
	{
		const int v = order[s];
		const int i = instance(v);
		walk_at = s;
		walk_instance = i;
		if (row_slot[i] >= 0 && slot_state[row_slot[i]].load() == READY)
		if (row_slot[i] >= 0)
			slot_next[row_slot[i]] = s;  // not a row to make room with
		if (!workers.empty())
			plan(order, s, active);
		int c = row_slot[i];
		if (c < 0)
		{
			if (workers.empty())
				c = compute_here(order, s, active, i);
			else
			{
				// Missed by the plan (shrinking moved it here): a row no
				// worker holds, else the walk's own.
				c = victim(planned > s ? planned - 1 : s);
				if (c >= 0)
				{
					assign(c, i, s);
					pending[c] = 1;
					slot_state[c].store(QUEUED, std::memory_order_release);
					issued++;
				}
				else
					c = walk_row(i);
			}
		}
		if (c < cache)
		{
			wait_for(c, order, s, active);
			pending[c] = 0;
			slot_next[c] = next_read[v];
			if (slot_next[c] == NEVER)
				spare.push_back(c);
		}
		if (wanted)
			complete(c, i);
		*finite = slot_finite[c] != 0;
		return slot_memory(c);
	}

	void sweep(const int *order, int active)
	{
		// An instance comes at most twice (its alpha and its beta).
		std::fill(first_read.begin(), first_read.end(), NEVER);
		for (int p = 0; p < active; p++)
		{
			const int v = order[p];
			const int i = instance(v);
			next_read[v] = NEVER;
			if (first_read[i] == NEVER)
				first_read[i] = p;
			else
				next_read[order[first_read[i]]] = p;
		}
		planned = 0;
		walk_at = 0;
		spare.clear();
		for (int c = cache - 1; c >= 0; c--)
		{
			if (slot_row[c] >= 0)
				slot_next[c] = first_read[slot_row[c]];
			if (spent(c))
				spare.push_back(c);
		}
	}
};

double kernel_rows::row_bytes(int l)
{
	return (double)std::max(l, 1) * (sizeof(double) + 1.0 / 8);
}

int kernel_rows::cache_rows(double budget, int l)
{
	const double rows = budget / row_bytes(l) - FIXED_ROWS;
	return rows < 1 ? 0 : (int)std::min((double)l, rows);
}

kernel_rows::kernel_rows(const problem *prob, const parameter *param, int cache, int threads,
                         const uint64_t *wanted)
	: s(new state(prob, param, std::max(cache, 1), std::max(threads, 1), wanted))
{
}

void kernel_rows::wanted_changed(int count)
{
	s->wanted_count = count;
	s->columns_stale = true;
}

kernel_rows::~kernel_rows() {}

double kernel_rows::diagonal(int i) const
{
	return s->diag[i];
}

void kernel_rows::sweep(const int *order, int active)
{
	s->sweep(order, active);
}

const double *kernel_rows::row(const int *order, int s_, int active, bool *finite)
{
	return s->row(order, s_, active, finite);
}
