// The fast rows of the kernel stage (see kernel_stage.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "fast/kernel_stage.h"
#include "fast/row_blocks.h"
#include "parallel_rows.h"
#include "progress.h"
#include "training_check.h"

namespace {

// Which rows fit the scatter, and the largest index of those that do.
struct fit_flags
{
	std::unique_ptr<unsigned char[]> fits;
	int max_index = 0;

	bool scan(const feature_node *const *rows, int count)
	{
		fits.reset(new (std::nothrow) unsigned char[count > 0 ? count : 1]);
		if (!fits)
			return false;
		for (int i = 0; i < count; i++)
			fits[i] = scatter_fits(rows[i], &max_index);
		return true;
	}
};

// Scatter arrays for the rows of both flag sets, for the workers that fit
// (block_scratch); the others merge.
void ready_scratch(block_scratch *scratch, int workers, const fit_flags &a, const fit_flags &b,
                   bool have_flags)
{
	if (have_flags)
		scratch->allocate(workers, std::max(a.max_index, b.max_index));
}

// The order in which the workers take the blocks: the workers' first
// blocks are `stripe` apart, their next ones follow them, and so on.  Rows
// of a fresh matrix fault in zeroed pages (a huge page holds dozens of
// rows); workers on neighbouring blocks would all wait on the same page
// while one zeroes it, whereas workers far apart each zero their own while
// the others compute.  The last block a worker takes is still at most one
// block's work, so the load stays even.
struct stripes
{
	int blocks, count, stripe;

	stripes(int nr_blocks, int workers)
	    : blocks(nr_blocks), count(std::max(1, workers)), stripe((nr_blocks + count - 1) / count)
	{
	}

	// Positions to run; some fall past the last block (see block).
	int positions() const { return count * stripe; }

	// The block of position r, or -1 for none.
	int block(int r) const
	{
		const int b = (r % count) * stripe + r / count;
		return b < blocks ? b : -1;
	}
};

// The training check (training_check.h) between blocks: the calling thread,
// worker 0, runs it before each block it takes (bodies must not throw, so
// the exception is kept); once it has thrown, the blocks not begun are
// skipped, and the exception is thrown again when the run is over.
class stage_check
{
public:
	// Whether the block may go on.
	bool before_block(int worker)
	{
		if (worker == 0 && !error)
			try
			{
				check_training();
			}
			catch (...)
			{
				error = std::current_exception();
				stopped.store(true, std::memory_order_relaxed);
			}
		return !stopped.load(std::memory_order_relaxed);
	}

	void after_run() const
	{
		if (error)
			std::rethrow_exception(error);
	}

private:
	std::exception_ptr error;  // written by worker 0 alone
	std::atomic<bool> stopped{false};
};

// value(i, j, d) for the pairs of block_pairs over every block of count_left
// left rows, the blocks spread over the pool, each worker with its scratch;
// value stores what it computes and returns it.  Returns whether every
// value was finite; throws what the training check threw.  The left rows
// done are reported as the progress of `what`, by worker 0 between blocks.
template <class From, class Value>
bool fill_blocks(parallel_rows &pool, const block_scratch &scratch, const feature_node *const *left,
                 const fit_flags &left_flags, int count_left, const feature_node *const *right,
                 const fit_flags &right_flags, int count_right, const From &from, const Value &value,
                 const char *what)
{
	std::atomic<bool> nonfinite(false);
	stage_check check;
	progress_stage progress({what, nullptr, uint64_t(count_left), "rows",
	                         uint64_t(count_left) * uint64_t(count_right) * sizeof(double)});
	std::atomic<int> rows_done(0);
	const stripes order((count_left + BLOCK_LANES - 1) / BLOCK_LANES, pool.workers());
	pool.run(order.positions(), [&](int r, int worker) {
		const int b = order.block(r);
		if (b < 0 || !check.before_block(worker))
			return;
		if (worker == 0)
			progress.update(uint64_t(rows_done.load(std::memory_order_relaxed)));
		bool finite = true;
		const int i_begin = b * BLOCK_LANES;
		const int i_end = std::min(count_left, i_begin + BLOCK_LANES);
		block_pairs(scratch.of(worker), left, left_flags.fits.get(), i_begin, i_end, right,
		            right_flags.fits.get(), from, count_right,
		            [&](int i, int j, double d) { finite &= std::isfinite(value(i, j, d)); });
		if (!finite)
			nonfinite.store(true, std::memory_order_relaxed);
		rows_done.fetch_add(i_end - i_begin, std::memory_order_relaxed);
	});
	progress.update(uint64_t(rows_done.load()));
	check.after_run();
	return !nonfinite.load();
}

} // namespace

bool fill_upper_Q(const problem *prob, const kernel_eval &K, double *Q, parallel_rows &pool)
{
	const int l = prob->l;
	const double *y = prob->y;
	const double *x_norm = prob->x_norm;
	feature_node *const *x = prob->x;

	fit_flags train;
	const bool have_flags = train.scan(x, l);
	block_scratch scratch;
	ready_scratch(&scratch, pool.workers(), train, train, have_flags);

	return fill_blocks(pool, scratch, x, train, l, x, train, l, [](int i) { return i; },
	                   [&](int i, int j, double d) {
		                   const double p = y[i] * y[j];
		                   return Q[(size_t)i * l + j] = K(d, x_norm[i], x_norm[j]) * p;
	                   }, "Kernel matrix");
}

bool fill_Q_test(const problem *prob, const kernel_eval &K, const double *t_norm, double *Q_test,
                 parallel_rows &pool)
{
	const int l = prob->l;
	const int l_test = prob->l_test;
	const double *y = prob->y;
	const double *x_norm = prob->x_norm;

	fit_flags train, test;
	const bool have_flags = train.scan(prob->x, l) && test.scan(prob->x_test, l_test);
	block_scratch scratch;
	ready_scratch(&scratch, pool.workers(), train, test, have_flags);

	return fill_blocks(pool, scratch, prob->x_test, test, l_test, prob->x, train, l,
	                   [](int) { return 0; }, [&](int i, int j, double d) {
		                   return Q_test[(size_t)i * l + j] = K(d, t_norm[i], x_norm[j]) * y[j];
	                   }, "Test kernel matrix");
}

void mirror_Q(double *Q, int l, parallel_rows &pool)
{
	const int TILE = 64;
	const int tiles = (l + TILE - 1) / TILE;
	pool.run(tiles, [&](int bi, int) {
		const int i_begin = bi * TILE;
		const int i_end = std::min(l, i_begin + TILE);
		for (int j_begin = 0; j_begin < i_end; j_begin += TILE)
		{
			const int j_end = std::min(i_end, j_begin + TILE);
			for (int i = i_begin; i < i_end; i++)
			{
				double *Qi = Q + (size_t)i * l;
				for (int j = j_begin; j < j_end && j < i; j++)
					Qi[j] = Q[(size_t)j * l + i];
			}
		}
	});
}

static_assert(Q_rows::GROUP <= BLOCK_LANES, "a group of rows fits the lanes of a block");

struct Q_rows::state
{
	const problem *prob;
	kernel_eval K;
	fit_flags flags;
	bool have_flags;
	block_scratch scratch;
	// Per worker: the right rows of a fill over some columns, and their flags.
	std::vector<std::vector<feature_node *>> picked;
	std::vector<std::vector<unsigned char>> picked_fits;
};

Q_rows::Q_rows(const problem *prob, const kernel_eval &K, int workers) : s(new state{prob, K, {}, false, {}, {}, {}})
{
	s->have_flags = s->flags.scan(prob->x, prob->l);
	ready_scratch(&s->scratch, workers, s->flags, s->flags, s->have_flags);
	s->picked.resize(workers);
	s->picked_fits.resize(workers);
	for (int w = 0; w < workers; w++)
	{
		s->picked[w].resize((size_t)prob->l + 1);
		s->picked_fits[w].resize((size_t)prob->l + 1, 0);
	}
}

Q_rows::~Q_rows() {}

namespace {

// Q's entry (i, j) from d = dot(x_i, x_j), operands as fill_upper_Q orders them.
inline double Q_value(const kernel_eval &K, const double *y, const double *x_norm, int i, int j, double d)
{
	return j >= i ? K(d, x_norm[i], x_norm[j]) * (y[i] * y[j]) : K(d, x_norm[j], x_norm[i]) * (y[j] * y[i]);
}

} // namespace

unsigned Q_rows::fill(int worker, const int *rows, int count, double *const *dest, const int *cols,
                      int ncols) const
{
	const problem *prob = s->prob;
	const double *y = prob->y;
	const double *x_norm = prob->x_norm;
	const feature_node *left[GROUP];
	unsigned char left_fits[GROUP];
	for (int k = 0; k < count; k++)
	{
		left[k] = prob->x[rows[k]];
		left_fits[k] = s->have_flags && s->flags.fits[rows[k]];
	}
	// The right rows: every training row, or those of the columns.
	feature_node *const *right = prob->x;
	const unsigned char *right_fits = s->have_flags ? s->flags.fits.get() : nullptr;
	int nright = prob->l;
	if (cols)
	{
		std::vector<feature_node *> &picked = s->picked[worker];
		std::vector<unsigned char> &picked_fits = s->picked_fits[worker];
		for (int m = 0; m < ncols; m++)
		{
			picked[m] = prob->x[cols[m]];
			if (s->have_flags)
				picked_fits[m] = s->flags.fits[cols[m]];
		}
		right = picked.data();
		right_fits = picked_fits.data();
		nright = ncols;
	}
	unsigned finite = (1u << count) - 1;
	block_pairs(s->have_flags ? s->scratch.of(worker) : nullptr, left, left_fits, 0, count, right, right_fits,
	            [](int) { return 0; }, nright, [&](int k, int m, double d) {
		            const int j = cols ? cols[m] : m;
		            const double v = Q_value(s->K, y, x_norm, rows[k], j, d);
		            dest[k][j] = v;
		            if (!std::isfinite(v))
			            finite &= ~(1u << k);
	            });
	return finite;
}
