// QUELB's primal objective over instances dealt out to the ranks of a run:
// each rank holds a consecutive share of them and w, g and the trust
// region's other vectors whole.  fun, grad and Hv give every rank the bits
// the one-process objective (primal_objective.h) gives, for any number of
// ranks: the per-instance products are local, and every sum over instances
// is formed in ascending instance order as a running partial handed from
// rank to rank (rank 0 first), then copied to every rank.
#ifndef QUELB_SHARE_OBJECTIVE_H
#define QUELB_SHARE_OBJECTIVE_H

#include <cstdint>
#include <vector>

#include "QUELB.h"
#include "communicator.h"
#include "parallel_rows.h"
#include "tron.h"

class share_objective : public function
{
public:
	// share: this rank's instances (l, x, and y as +1/-1), n of the whole
	// set, lambda, mu and theta; total and entries: the instances and
	// stored entries of every rank.
	share_objective(const problem *share, int64_t total, int64_t entries, communicator *comm);

	double fun(double *w) override;
	void grad(double *w, double *g) override;
	void Hv(double *s, double *Hs) override;
	int get_nr_variable(void) override;

private:
	// One of the two sets grad builds: the members' positions in the share,
	// ascending, and their coefficients.
	struct member_set
	{
		std::vector<int> index;
		std::vector<double> coef;
	};

	// out[t][j] := sum over the members k of set t, in instance order, of
	// v[t][k] * (feature j of x_k), for the lower (t = 0) and upper (t = 1)
	// sets at once: the one-process transposed product, split by ranks.
	void ordered_scatter(const double *const v[2], double *const out[2]);

	// out[k] := x_{rows[k]} . v for k < count (rows null: every instance
	// of the share), in blocks of rows on the pool's threads: each product
	// is formed whole by one thread, so the bits are those of one.
	void products(const double *v, const int *rows, size_t count, double *out);

	const problem *share_;
	communicator *comm_;
	double C1_, C2_;
	std::vector<double> z_;
	member_set sets_[2];
	int chunk_;  // features per hand-over of the scatter's partials
	parallel_rows pool_;
};

#endif
