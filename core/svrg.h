// SVRG for the linear primal problem: the shuffle draws and the solver.
#ifndef QUELB_SVRG_H
#define QUELB_SVRG_H

#include <memory>

#include "QUELB.h"

// Partner position j in 0..k for the SVRG shuffle: the Linux draw
// (rand() mod (k+1)) and the Windows draw (rejection sampling over 15-bit
// blocks).  shuffle_draw is the one of this build.
int shuffle_draw_linux(int k, random_source next);
int shuffle_draw_windows(int k, random_source next);
int shuffle_draw(int k, random_source next);

// SVRG with a lazily scaled weight vector (true weights are w / scale) and
// Barzilai-Borwein step sizes.
class svrg
{
public:
	svrg(int n, double lambda, double mu, double theta, double step_size,
	     double eps, int times, double *w);
	~svrg();

	void reset(double *v);
	double gradient_norm();
	void renorm();
	double dloss(double p, double y);
	void full_gradient(const problem *prob);
	void train_svrg_one(const feature_node *x, double y, double step);
	void train_svrg(const problem *prob);

	int n;
	double lambda;
	double mu;
	double theta;
	double step_size;
	double eps;
	int times;
	double *w;  // the caller's array
	std::unique_ptr<double[]> w_snapshot;
	std::unique_ptr<double[]> g;
	std::unique_ptr<double[]> g_prev;
	double C1;
	double C2;
	std::unique_ptr<double[]> dense_term;
	double scale;
};

// The SVRG branch of train: step size and tolerance scaled by max(l, n),
// w (n weights) overwritten with the result.
void run_svrg(const problem *prob, const parameter *param, double *w);

#endif
