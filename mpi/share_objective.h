// QUELB's primal objective over instances dealt out to the ranks of a run:
// each rank holds a consecutive share of them and w, g and the trust
// region's other vectors whole.  fun, grad and Hv give every rank the bits
// the one-process objective (primal_objective.h) gives, for any number of
// ranks: the per-instance products are local, and every sum over instances
// is formed in ascending instance order as a running partial handed from
// rank to rank (rank 0 first); the last rank, which ends with the totals,
// forms the result piece by piece and passes the pieces on to every rank.
#ifndef QUELB_SHARE_OBJECTIVE_H
#define QUELB_SHARE_OBJECTIVE_H

#include <cstdint>
#include <vector>

#include "QUELB.h"
#include "chunked_rows.h"
#include "communicator.h"
#include "parallel_rows.h"
#include "tron.h"

// Features per chunk of the sums handed on, for n features and K ranks.
int scatter_width(int n, int ranks);

class share_objective : public function
{
public:
	// share: this rank's instance count l and labels y (+1/-1), n of the
	// whole set, lambda, mu and theta; rows: its rows; total: the
	// instances of every rank.
	share_objective(const problem *share, const chunked_rows *rows, int64_t total, communicator *comm);

	double fun(double *w) override;
	void grad(double *w, double *g) override;
	void Hv(double *s, double *Hs) override;
	int get_nr_variable(void) override;

private:
	// For t = 0 (the lower set) and 1 (the upper), the one-process
	// transposed product out[t][j] = the sum over the members k of set t,
	// in instance order, of v[t][k] * (feature j of x_k); then on every
	// rank result[j] = 2 (C1 out[0][j] + C2 out[1][j]) + add[j], as grad
	// and Hv form g and Hs.
	void ordered_scatter(const double *const v[2], const double *add, double *result);

	// Every row's product with v into z (the margins before the labels).
	void margins(const double *v);
	// Each set member's product with v into out[t][its place].
	void member_products(const double *v, double *const out[2]);

	const problem *share_;
	const chunked_rows *rows_;
	communicator *comm_;
	double C1_, C2_;
	std::vector<double> z_;
	// Each instance's set (0 none, 1 lower, 2 upper) and its place in it;
	// the sets' coefficients in instance order.
	std::vector<unsigned char> set_;
	std::vector<int> place_;
	std::vector<double> coef_[2];
	// Whether a rank before this one holds a member of each set; whether
	// the sums of each set hold only zeros.
	bool carried_[2] = {false, false}, zeros_[2] = {true, true};
	// Work space of Hv and grad: the sets' products, the running sums.
	std::vector<double> products_[2], sums_[2];
	parallel_rows pool_;
};

#endif
