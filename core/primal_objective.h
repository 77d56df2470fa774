// The primal objective for the trust-region method, and the trust-region
// branch of the training driver.
#ifndef QUELB_PRIMAL_OBJECTIVE_H
#define QUELB_PRIMAL_OBJECTIVE_H

#include <memory>

#include "QUELB.h"
#include "../optimizer/tron.h"

// f(w) for TRON.  Its work arrays come from operator new: an exhausted heap
// surfaces as std::bad_alloc.
class QUELB_fun : public function
{
public:
	QUELB_fun(const problem *prob);
	~QUELB_fun();

	double fun(double *w);
	void grad(double *w, double *g);
	void Hv(double *s, double *Hs);
	int get_nr_variable(void);

	void Xv(double *v, double *out);
	void subXv(double *v, double *out, int selector);
	void subXTv(double *v, double *out, int selector);

	std::unique_ptr<double[]> z;
	std::unique_ptr<double[]> lower_coef;
	std::unique_ptr<double[]> upper_coef;
	std::unique_ptr<int[]> lower_index;
	std::unique_ptr<int[]> upper_index;
	int lower_count;
	int upper_count;
	const problem *prob_ref;
	double C1;
	double C2;
};

// The trust-region branch of train: TRON on QUELB_fun of prob with
// tolerance param->eps / max(l, n) and limit 1000, printing to the current
// sink; w (n weights) is overwritten with the result.
void run_trust_region(const problem *prob, const parameter *param, double *w);

// The same run on an objective of the caller's (the benchmark wraps
// QUELB_fun to count the entries each operation walks).
void run_trust_region(function *objective, const problem *prob, const parameter *param, double *w);

#endif
