// The objective over shares of the instances (share_objective.h).  Each
// operation follows the one-process objective step for step; only the
// loops over instances are split, and each sum over them runs on as one
// running partial through the ranks in rank order.
#include "share_objective.h"

#include <algorithm>

#include "row_dot.h"

namespace {

// Tags of the partials in flight: the two scatter sums, fun's two sums.
const int tag_lower = 0, tag_upper = 1, tag_loss = 2;

// The scatter's partial goes on in chunks of features, so that the next
// rank adds to the first chunk while this one works on the second.  Each
// chunk visits every member row again (its cursor, and a cache line of its
// entries): a row of E entries (E/4 cache lines) takes about E/4 chunks at
// little cost, more chunks cost a pass over the rows each (a million rows
// of 20 entries on one rank: 2.3 s for 1 and for 4 chunks, 5.2 s for 16).
// So K to 4K chunks for K ranks, as many as the rows' lines allow, none
// under min_chunk features.
const int min_chunk = 4096;

int scatter_chunk(int n, int ranks, double entries_per_row)
{
	if (ranks == 1)
		return n > 0 ? n : 1;
	const int64_t chunks = std::min<int64_t>(4 * ranks, std::max<int64_t>(ranks, (int64_t)(entries_per_row / 4)));
	const int64_t per = ((int64_t)n + chunks - 1) / chunks;
	return (int)std::max<int64_t>(per, min_chunk);
}

} // namespace

share_objective::share_objective(const problem *share, int64_t total, int64_t entries, communicator *comm)
	: share_(share), comm_(comm), z_((size_t)share->l + 1),
	  chunk_(scatter_chunk(share->n, comm->size(), total > 0 ? (double)entries / (double)total : 0))
{
	// C1 and C2 as the one-process objective forms them, from the count of
	// every rank's instances.
	const double t = 1.0 - share->theta;
	C1_ = share->lambda / (t * ((double)total * t));
	C2_ = C1_ * share->mu;
	for (member_set &s : sets_)
	{
		s.index.reserve((size_t)share->l);
		s.coef.reserve((size_t)share->l);
	}
}

int share_objective::get_nr_variable(void)
{
	return share_->n;
}

double share_objective::fun(double *w)
{
	const problem *P = share_;
	const double theta = P->theta;
	double reg = 0;
	for (int j = 0; j < P->n; j++)
		reg += w[j] * w[j];

	products(w, nullptr, (size_t)P->l, z_.data());
	// low and high: over the instances in order, rank 0 first.
	double sums[2] = {0, 0};
	comm_->receive_partial(sums, 2, tag_loss);
	for (int i = 0; i < P->l; i++)
	{
		z_[i] = z_[i] * P->y[i];
		double d = z_[i] - (1.0 - theta);
		if (d < 0)
			sums[0] += d * d;
		double e = z_[i] - (theta + 1.0);
		if (e > 0)
			sums[1] += e * e;
	}
	comm_->send_partial(sums, 2, tag_loss);
	comm_->wait_partials();
	comm_->broadcast(sums, 2, comm_->size() - 1);
	return (C1_ * sums[0] + C2_ * sums[1]) + 0.5 * reg;
}

void share_objective::grad(double *w, double *g)
{
	const problem *P = share_;
	const int n = P->n;
	const double theta = P->theta;
	std::vector<double> p((size_t)n), q((size_t)n);

	member_set &lower = sets_[0], &upper = sets_[1];
	lower.index.clear();
	lower.coef.clear();
	upper.index.clear();
	upper.coef.clear();
	for (int i = 0; i < P->l; i++)
	{
		const double zi = z_[i];
		if (zi < 1.0 - theta)
		{
			lower.coef.push_back(((zi - 1.0) + theta) * P->y[i]);
			lower.index.push_back(i);
		}
		else if (zi > theta + 1.0)
		{
			upper.coef.push_back(((zi - 1.0) - theta) * P->y[i]);
			upper.index.push_back(i);
		}
	}
	const double *v[2] = {lower.coef.data(), upper.coef.data()};
	double *out[2] = {p.data(), q.data()};
	ordered_scatter(v, out);
	for (int j = 0; j < n; j++)
		g[j] = 2 * (C1_ * p[j] + C2_ * q[j]) + w[j];
}

void share_objective::Hv(double *s, double *Hs)
{
	const problem *P = share_;
	const int n = P->n;
	std::vector<double> a(sets_[0].index.size()), b(sets_[1].index.size());
	std::vector<double> c((size_t)n), d((size_t)n);
	products(s, sets_[0].index.data(), a.size(), a.data());
	products(s, sets_[1].index.data(), b.size(), b.data());
	const double *v[2] = {a.data(), b.data()};
	double *out[2] = {c.data(), d.data()};
	ordered_scatter(v, out);
	for (int j = 0; j < n; j++)
		Hs[j] = 2 * (C1_ * c[j] + C2_ * d[j]) + s[j];
}

void share_objective::products(const double *v, const int *rows, size_t count, double *out)
{
	const int block = 64;
	const feature_node *const *x = share_->x;
	pool_.run((int)((count + block - 1) / block), [&](int b, int) {
		const size_t end = std::min(count, (size_t)(b + 1) * block);
		for (size_t k = (size_t)b * block; k < end; k++)
			out[k] = row_dot(v, x[rows ? rows[k] : (int)k]);
	});
}

// For each feature j the terms come in the one-process order: rank by
// rank, and within a rank member by member (a row holds j at most once).
// So the chunks of features can go on one after another: a rank takes a
// chunk of the partial sums from the previous rank, adds its members'
// entries that fall into it (each row's cursor moving on through its
// ascending indices), and hands the chunk on.  The last rank ends with the
// totals and copies them to every rank.
void share_objective::ordered_scatter(const double *const v[2], double *const out[2])
{
	const int n = share_->n;
	const int tags[2] = {tag_lower, tag_upper};
	std::vector<const feature_node *> at[2];
	for (int t = 0; t < 2; t++)
		for (int i : sets_[t].index)
			at[t].push_back(share_->x[i]);

	for (int j0 = 0; j0 < n; j0 += chunk_)
	{
		const int j1 = std::min(n, j0 + chunk_);
		for (int t = 0; t < 2; t++)
		{
			if (comm_->first())
				std::fill(out[t] + j0, out[t] + j1, 0.0);
			comm_->receive_partial(out[t] + j0, (size_t)(j1 - j0), tags[t]);
			double *o = out[t];
			for (size_t k = 0; k < at[t].size(); k++)
			{
				const feature_node *p = at[t][k];
				for (; p->index != -1 && p->index <= j1; p++)
					o[p->index - 1] = v[t][k] * p->value + o[p->index - 1];
				at[t][k] = p;
			}
			comm_->send_partial(out[t] + j0, (size_t)(j1 - j0), tags[t]);
		}
	}
	comm_->wait_partials();
	for (int t = 0; t < 2; t++)
		comm_->broadcast(out[t], (size_t)n, comm_->size() - 1);
}
