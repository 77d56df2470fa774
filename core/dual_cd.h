// Dual coordinate descent (solve_cd) and the ways it forms its kernel-mode
// gradient sums.
#ifndef QUELB_DUAL_CD_H
#define QUELB_DUAL_CD_H

#include <functional>
#include <memory>

#include "QUELB.h"

// The kernel-mode gradient sum of instance i,
//   u = sum over k = 0 .. l-1, ascending, of c_k * Q[i*l + k],
// with c_k = alpha_k - beta_k for an alpha and beta_k - alpha_k for a beta,
// read from the solver's 2 l coefficients (alpha, then beta) as they change.
// Every way of forming it gives the same bits.
class dual_gradient
{
public:
	virtual ~dual_gradient() {}
	// Before every sweep, with the number of active variables.
	virtual void sweep(int active) { (void)active; }
	// Before the sum of the variable at position s of the visiting order
	// (order[0 .. active-1] are the active ones, as the walk has them now).
	virtual void at(const int *order, int s, int active)
	{
		(void)order;
		(void)s;
		(void)active;
	}
	// Q[i*(l+1)].
	virtual double diagonal(int i) const = 0;
	// After the value of alpha_i or beta_i has changed.
	virtual void changed(int i) { (void)i; }
	// u for instance i, with the number of visits left in the sweep.
	virtual double sum(int i, bool is_alpha, int remaining) = 0;
};

// Makes the gradient sums for prob over the coefficients alpha_beta; may
// throw std::bad_alloc.
typedef std::function<std::unique_ptr<dual_gradient>(const problem *prob, const double *alpha_beta)>
	dual_gradient_maker;

// The full loop over every k, as written above.
std::unique_ptr<dual_gradient> plain_dual_gradient(const problem *prob, const double *alpha_beta);

// The benchmark's record of the solver's visits (the roofline of the linear
// sweep replays it); training passes none.  visit is called once per visit
// of variable v (v < l: alpha_v, else beta_{v-l}), shrinking ones included,
// after any step, with the 2 l coefficients; it only reads.
struct cd_observer
{
	virtual void visit(int v, bool stepped, const double *alpha_beta, int l) = 0;
	virtual ~cd_observer() {}
};

// Dual coordinate descent; kernel_type 0 is linear mode (fills model_->w),
// any other value kernel mode (reads prob->Q through the sums that gradient
// makes, fills alpha and beta).  gradient is not used in linear mode.
// prob->weights, when set, divides each instance's diagonal terms by its
// weight; the variables of an instance of weight 0 stay at 0 and are never
// visited.
void solve_cd(const problem *prob, model *model_, double eps, int kernel_type,
              const dual_gradient_maker &gradient, cd_observer *observer = nullptr);

#endif
