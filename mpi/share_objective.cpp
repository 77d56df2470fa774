// The objective over shares of the instances (share_objective.h).  Each
// operation follows the one-process objective step for step; only the
// loops over instances are split, and each sum over them runs on as one
// running partial through the ranks in rank order.
#include "share_objective.h"

#include <algorithm>

#include "primal_objective.h"

namespace {

// Tags of the messages in flight: the two scatter sums, fun's two sums,
// the pieces of grad's and Hv's result.
const int tag_lower = 0, tag_upper = 1, tag_loss = 2, tag_result = 3;

// Chunks of at least this many features: a hand-over costs a message.
const int min_width = 4096;

} // namespace

// Eight chunks a rank keep the pipeline full (its start and end, K - 1
// chunk times each, are short beside 8K chunk times); the rows grouped by
// chunk (chunked_rows.h) make more chunks cost no more passes over them.
int scatter_width(int n, int ranks)
{
	if (ranks == 1)
		return n > 0 ? n : 1;
	const int64_t per = ((int64_t)n + 8 * ranks - 1) / (8 * ranks);
	return (int)std::max<int64_t>(per, min_width);
}

share_objective::share_objective(const problem *share, const chunked_rows *rows, int64_t total,
                                 communicator *comm)
	: share_(share), rows_(rows), comm_(comm), z_((size_t)share->l + 1), set_((size_t)share->l + 1),
	  place_((size_t)share->l + 1)
{
	// C1 and C2 as the one-process objective forms them, from the count of
	// every rank's instances.
	const double t = 1.0 - share->theta;
	C1_ = share->lambda / (t * ((double)total * t));
	C2_ = C1_ * share->mu;
}

int share_objective::get_nr_variable(void)
{
	return share_->n;
}

// z[i] = x_i . v, each from 0.0 and over the row's entries in row order:
// chunk after chunk, each chunk's entries in index order.  A block's rows
// are one thread's.
void share_objective::margins(const double *v)
{
	const chunked_rows &R = *rows_;
	pool_.run(R.blocks(), [&](int b, int) {
		std::fill(z_.begin() + R.first_row(b), z_.begin() + R.first_row(b + 1), 0.0);
		for (int c = 0; c < R.chunks(); c++)
			for (const chunk_entry *e = R.begin(b, c); e != R.end(b, c); e++)
				z_[(size_t)e->row] += v[e->index - 1] * e->value;
	});
}

void share_objective::member_products(const double *v, double *const out[2])
{
	const chunked_rows &R = *rows_;
	std::fill(out[0], out[0] + coef_[0].size(), 0.0);
	std::fill(out[1], out[1] + coef_[1].size(), 0.0);
	pool_.run(R.blocks(), [&](int b, int) {
		for (int c = 0; c < R.chunks(); c++)
			for (const chunk_entry *e = R.begin(b, c); e != R.end(b, c); e++)
				if (const int t = set_[(size_t)e->row])
					out[t - 1][place_[(size_t)e->row]] += v[e->index - 1] * e->value;
	});
}

double share_objective::fun(double *w)
{
	const problem *P = share_;
	const double theta = P->theta;
	double reg = 0;
	for (int j = 0; j < P->n; j++)
		reg += w[j] * w[j];

	margins(w);
	// low and high: over the instances in order, rank 0 first.
	double sums[2] = {0, 0};
	comm_->receive_partial(sums, 2, tag_loss);
	add_band_terms(z_.data(), P->y, P->l, theta, &sums[0], &sums[1]);
	comm_->send_partial(sums, 2, tag_loss);
	comm_->wait_partials();
	comm_->broadcast(sums, 2, comm_->size() - 1);
	return (C1_ * sums[0] + C2_ * sums[1]) + 0.5 * reg;
}

void share_objective::grad(double *w, double *g)
{
	const problem *P = share_;
	const double theta = P->theta;
	coef_[0].clear();
	coef_[1].clear();
	for (int i = 0; i < P->l; i++)
	{
		const double zi = z_[i];
		set_[i] = 0;
		if (zi < 1.0 - theta)
		{
			set_[i] = 1;
			place_[i] = (int)coef_[0].size();
			coef_[0].push_back(((zi - 1.0) + theta) * P->y[i]);
		}
		else if (zi > theta + 1.0)
		{
			set_[i] = 2;
			place_[i] = (int)coef_[1].size();
			coef_[1].push_back(((zi - 1.0) - theta) * P->y[i]);
		}
	}
	// A set's partials start on the first rank that holds a member of it:
	// before that they are the sums' starting zeros, and need not be sent.
	for (int t = 0; t < 2; t++)
	{
		const std::vector<int64_t> held = comm_->gather((int64_t)coef_[t].size());
		carried_[t] = std::any_of(held.begin(), held.begin() + comm_->rank(), [](int64_t k) { return k > 0; });
	}
	const double *v[2] = {coef_[0].data(), coef_[1].data()};
	ordered_scatter(v, w, g);
}

void share_objective::Hv(double *s, double *Hs)
{
	for (int t = 0; t < 2; t++)
		if (products_[t].size() < coef_[t].size() + 1)
			products_[t].resize(coef_[t].size() + 1);
	double *products[2] = {products_[0].data(), products_[1].data()};
	member_products(s, products);
	const double *v[2] = {products[0], products[1]};
	ordered_scatter(v, s, Hs);
}

// For each feature j the terms come in the one-process order: rank by
// rank, within a rank block by block, within a block row by row (a row
// holds j at most once).  So the chunks of features go on one after
// another: a rank takes a chunk of the partial sums from the previous
// rank, adds its members' entries in that chunk, and hands the chunk on
// while it works on the next.  The last rank forms each chunk of the
// result as soon as it has the totals and starts it around the ring, so
// the other ranks have most of the result when their own chunks are done.
void share_objective::ordered_scatter(const double *const v[2], const double *add, double *result)
{
	const chunked_rows &R = *rows_;
	const int n = share_->n;
	const int tags[2] = {tag_lower, tag_upper};
	// A rank receives into the sums what the ranks before it have summed,
	// or starts them from zeros where none of those holds a member of the
	// set.  Kept from call to call: n doubles are not faulted in anew for
	// every product, nor cleared again while they still hold zeros.
	for (int t = 0; t < 2; t++)
		sums_[t].resize((size_t)n);
	double *const out[2] = {sums_[0].data(), sums_[1].data()};
	for (int c = 0; c < R.chunks(); c++)
	{
		const int j0 = std::min(n, c * R.width()), j1 = std::min(n, j0 + R.width());
		for (int t = 0; t < 2; t++)
		{
			if (carried_[t])
				comm_->receive_partial(out[t] + j0, (size_t)(j1 - j0), tags[t]);
			else if (!zeros_[t])
				std::fill(out[t] + j0, out[t] + j1, 0.0);
		}
		for (int b = 0; b < R.blocks(); b++)
			for (const chunk_entry *e = R.begin(b, c); e != R.end(b, c); e++)
				if (const int t = set_[(size_t)e->row])
				{
					double *o = out[t - 1] + (e->index - 1);
					*o = v[t - 1][place_[(size_t)e->row]] * e->value + *o;
				}
		for (int t = 0; t < 2; t++)
			if (carried_[t] || !coef_[t].empty())
				comm_->send_partial(out[t] + j0, (size_t)(j1 - j0), tags[t]);
		if (comm_->last())
		{
			for (int j = j0; j < j1; j++)
				result[j] = 2 * (C1_ * out[0][j] + C2_ * out[1][j]) + add[j];
			comm_->pass_on(result + j0, (size_t)(j1 - j0), tag_result);
		}
	}
	for (int t = 0; t < 2; t++)
		zeros_[t] = !carried_[t] && coef_[t].empty();
	if (!comm_->last())
		for (int c = 0; c < R.chunks(); c++)
		{
			const int j0 = std::min(n, c * R.width()), j1 = std::min(n, j0 + R.width());
			comm_->receive_from_ring(result + j0, (size_t)(j1 - j0), tag_result);
			comm_->pass_on(result + j0, (size_t)(j1 - j0), tag_result);
		}
	comm_->wait_partials();
}
