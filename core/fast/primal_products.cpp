// The trust region's products on the run's threads.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fast/prefetch.h"
#include "fast/primal_products.h"
#include "row_dot.h"

namespace {

// Instances of one task of the row products: enough to outweigh handing
// the task out, few enough to share the rows evenly.
const int ROW_BLOCK = 1024;

// Rows sampled for the entries per feature that place the range bounds,
// in runs of consecutive rows.
const int SAMPLED_ROWS = 16384;
const int SAMPLED_RUNS = 64;

const uint32_t UNORDERED = 0xFFFFFFFFu;

// Chunks of the regrouped rows a worker: enough that the others take up a
// slow thread's share.
const int CHUNKS_PER_WORKER = 4;

// Features of a chunk at most: its two sums side by side (256 KiB) stay in
// a core's cache while its task streams the rows past them.
const int CHUNK_FEATURES = 16384;

// Set members between fetching a row's part and reading it.
const int AHEAD = 16;

// The bounds with each range wider than CHUNK_FEATURES cut into pieces of
// that width.
std::vector<int> narrow_chunks(const std::vector<int> &bounds)
{
	std::vector<int> narrow(1, bounds[0]);
	for (size_t c = 1; c < bounds.size(); c++)
	{
		while (bounds[c] - narrow.back() > CHUNK_FEATURES)
			narrow.push_back(narrow.back() + CHUNK_FEATURES);
		narrow.push_back(bounds[c]);
	}
	return narrow;
}

} // namespace

primal_products::primal_products(const problem *prob, int workers, bool regroup)
	: prob(prob), pool(workers), ranges(pool.workers())
{
	below.reset(new double[prob->l]);
	above.reset(new double[prob->l]);
	if (regroup && pool.workers() > 1)
		group_rows();
}

// Rows that can be regrouped are, for every product of the run: chunks of
// about equal work, a few per worker, so that a slow thread's chunk is
// taken up by the others.
void primal_products::group_rows()
{
	const std::vector<int> bounds = narrow_chunks(equal_cost_bounds(CHUNKS_PER_WORKER * pool.workers()));
	groups.reset(new grouped_products(prob, bounds, pool));
	if (!groups->grouped())
		groups.reset();
}

// The ranges, their split points and the sums of the combined pass, made
// at the first transposed product of the run.
void primal_products::prepare_ranges()
{
	if (split)
		return;
	c.reset(new double[prob->n]);
	d.reset(new double[prob->n]);
	split.reset(new uint32_t[(size_t)prob->l * ranges]);
	range_start = equal_cost_bounds(ranges);
	fill_split_points();
}

// parts + 1 bounds of feature ranges of about equal work: a feature costs
// its entries in a sample of the rows, scaled to all rows, and one more for
// its own slot of the sums.
std::vector<int> primal_products::equal_cost_bounds(int parts) const
{
	const int n = prob->n, l = prob->l;
	std::vector<double> cost(n, 1.0);
	// Runs of consecutive rows spread over all of them: rows one by one far
	// apart would each wait on memory.
	const bool every_row = l <= SAMPLED_ROWS;
	const int runs = every_row ? 1 : SAMPLED_RUNS;
	const int run_rows = every_row ? l : SAMPLED_ROWS / SAMPLED_RUNS;
	const double weight = every_row ? 1.0 : (double)l / SAMPLED_ROWS;
	for (int r = 0; r < runs; r++)
	{
		const int first = (int)((int64_t)l * r / runs);
		for (int i = first; i < first + run_rows; i++)
			for (const feature_node *p = prob->x[i]; p->index != -1; p++)
				if (p->index >= 1 && p->index <= n)
					cost[p->index - 1] += weight;
	}
	double total = 0;
	for (int j = 0; j < n; j++)
		total += cost[j];
	std::vector<int> bounds(parts + 1, n);
	bounds[0] = 0;
	double sum = 0;
	int t = 1;
	for (int j = 0; j < n && t < parts; j++)
	{
		sum += cost[j];
		for (; t < parts && sum >= total * t / parts; t++)
			bounds[t] = j + 1;
	}
	return bounds;
}

void primal_products::fill_split_points()
{
	const int l = prob->l;
	const int blocks = (l + ROW_BLOCK - 1) / ROW_BLOCK;
	pool.run(blocks, [&](int b, int) {
		const int end = std::min(l, (b + 1) * ROW_BLOCK);
		for (int i = b * ROW_BLOCK; i < end; i++)
		{
			uint32_t *ends = &split[(size_t)i * ranges];
			const feature_node *row = prob->x[i];
			uint32_t q = 0;
			int t = 0;
			bool ascending = true;
			for (; row[q].index != -1; q++)
			{
				const int j = row[q].index - 1;
				if (q > 0 && row[q].index < row[q - 1].index)
					ascending = false;
				for (; t < ranges && j >= range_start[t + 1]; t++)
					ends[t] = q;
			}
			for (; t < ranges; t++)
				ends[t] = q;
			if (!ascending)
				std::fill(ends, ends + ranges, UNORDERED);
		}
	});
}

void primal_products::Xv(const double *v, double *out)
{
	if (grouped())
	{
		groups->Xv(v, out);
		return;
	}
	const int l = prob->l;
	pool.run((l + ROW_BLOCK - 1) / ROW_BLOCK, [&](int b, int) {
		const int end = std::min(l, (b + 1) * ROW_BLOCK);
		for (int i = b * ROW_BLOCK; i < end; i++)
			out[i] = row_dot(v, prob->x[i]);
	});
}

// A term left out of a sum of fun counts here as +0.0: the sums start at
// +0.0 and add only squares (times weights >= 0), so they are never -0.0,
// and adding +0.0 leaves every other value as it is.
double primal_products::fun(const double *w, double *z, double C1, double C2)
{
	const int l = prob->l, n = prob->n;
	const double theta = prob->theta;
	const double *cw = prob->weights;
	// The terms of instances [begin, end), their margins' products with w
	// in z already.
	auto terms = [&](int begin, int end) {
		for (int i = begin; i < end; i++)
		{
			z[i] = z[i] * prob->y[i];
			const double d = z[i] - (1.0 - theta);
			below[i] = d < 0 ? d * d : 0.0;
			const double e = z[i] - (theta + 1.0);
			above[i] = e > 0 ? e * e : 0.0;
			if (cw)
			{
				below[i] = d < 0 ? cw[i] * below[i] : 0.0;
				above[i] = e > 0 ? cw[i] * above[i] : 0.0;
			}
		}
	};
	if (grouped())
		pool.run(groups->blocks(), [&](int b, int) {
			groups->block_products(b, w, z);
			terms(groups->first_row(b), groups->first_row(b + 1));
		});
	else
		pool.run((l + ROW_BLOCK - 1) / ROW_BLOCK, [&](int b, int) {
			const int end = std::min(l, (b + 1) * ROW_BLOCK);
			for (int i = b * ROW_BLOCK; i < end; i++)
				z[i] = row_dot(w, prob->x[i]);
			terms(b * ROW_BLOCK, end);
		});
	double reg = 0, low = 0, high = 0;
	const int common = std::min(l, n);
	for (int k = 0; k < common; k++)
	{
		reg += w[k] * w[k];
		low += below[k];
		high += above[k];
	}
	for (int j = common; j < n; j++)
		reg += w[j] * w[j];
	for (int i = common; i < l; i++)
	{
		low += below[i];
		high += above[i];
	}
	return (C1 * low + C2 * high) + 0.5 * reg;
}

void primal_products::subXv(const double *v, const int *index, int count, double *out)
{
	if (grouped())
	{
		double *const to[2] = {out, nullptr};
		groups->set_products({{index, nullptr}, {count, 0}, {nullptr, nullptr}}, v, to);
		return;
	}
	pool.run((count + ROW_BLOCK - 1) / ROW_BLOCK, [&](int b, int) {
		const int end = std::min(count, (b + 1) * ROW_BLOCK);
		for (int k = b * ROW_BLOCK; k < end; k++)
			out[k] = row_dot(v, prob->x[index[k]]);
	});
}

void primal_products::range_subXTv(int t, const double *v, const int *index, int count,
                                   double *out) const
{
	const int lo = range_start[t], hi = range_start[t + 1];
	for (int j = lo; j < hi; j++)
		out[j] = 0;
	const feature_node *const *x = prob->x;
	for (int k = 0; k < count; k++)
	{
		// The rows come from far apart, and this task reads only a part of
		// each: fetch the split points two distances ahead and the part
		// one distance ahead, so that neither waits on memory.
		if (k + 2 * AHEAD < count)
			prefetch(&split[(size_t)index[k + 2 * AHEAD] * ranges + t]);
		if (k + AHEAD < count)
		{
			const int i = index[k + AHEAD];
			const uint32_t *ends = &split[(size_t)i * ranges];
			if (ends[t] != UNORDERED)
			{
				const char *from = (const char *)(x[i] + (t > 0 ? ends[t - 1] : 0));
				const char *to = (const char *)(x[i] + ends[t]);
				from -= (uintptr_t)from % 64;
				for (; from < to; from += 64)
					prefetch(from);
			}
		}
		const int i = index[k];
		const feature_node *row = x[i];
		const uint32_t *ends = &split[(size_t)i * ranges];
		const uint32_t end = ends[t];
		const double vk = v[k];
		if (end != UNORDERED)
		{
			for (uint32_t q = t > 0 ? ends[t - 1] : 0; q < end; q++)
				out[row[q].index - 1] = vk * row[q].value + out[row[q].index - 1];
		}
		else
		{
			for (const feature_node *p = row; p->index != -1; p++)
				if (p->index - 1 >= lo && p->index - 1 < hi)
					out[p->index - 1] = vk * p->value + out[p->index - 1];
		}
	}
}

void primal_products::set_products(const sets &s, const double *v, double *a, double *b)
{
	if (grouped())
	{
		double *const to[2] = {a, b};
		groups->set_products({{s.lower_index, s.upper_index}, {s.lower_count, s.upper_count}, {nullptr, nullptr}}, v,
		                     to);
		return;
	}
	subXv(v, s.lower_index, s.lower_count, a);
	subXv(v, s.upper_index, s.upper_count, b);
}

void primal_products::subXTv(const double *v, const int *index, int count, double *out)
{
	if (grouped())
	{
		groups->transposed({{index, nullptr}, {count, 0}, {v, nullptr}}, [&](int j0, int j1, const double *sums) {
			for (int j = j0; j < j1; j++)
				out[j] = sums[2 * (j - j0)];
		});
		return;
	}
	prepare_ranges();
	pool.run(ranges, [&](int t, int) { range_subXTv(t, v, index, count, out); });
}

void primal_products::combined_subXTv(const sets &s, const double *a, const double *b,
                                      const double *base, double *out)
{
	if (grouped())
	{
		const set_pair pair = {{s.lower_index, s.upper_index}, {s.lower_count, s.upper_count}, {a, b}};
		groups->transposed(pair, [&](int j0, int j1, const double *sums) {
			for (int j = j0; j < j1; j++)
				out[j] = 2 * (s.C1 * sums[2 * (j - j0)] + s.C2 * sums[2 * (j - j0) + 1]) + base[j];
		});
		return;
	}
	prepare_ranges();
	pool.run(ranges, [&](int t, int) {
		range_subXTv(t, a, s.lower_index, s.lower_count, c.get());
		range_subXTv(t, b, s.upper_index, s.upper_count, d.get());
		for (int j = range_start[t]; j < range_start[t + 1]; j++)
			out[j] = 2 * (s.C1 * c[j] + s.C2 * d[j]) + base[j];
	});
}
