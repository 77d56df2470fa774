// SVRG for the linear primal problem: the shuffle draws and the solver.
#ifndef QUELB_SVRG_H
#define QUELB_SVRG_H

#include <memory>

#include "QUELB.h"
#include "fast/svrg_replay.h"
#include "svrg_dense_pass.h"

// Partner position j in 0..k for the SVRG shuffle: the Linux draw
// (rand() mod (k+1)) and the Windows draw (rejection sampling over 15-bit
// blocks).  shuffle_draw is the one of this build.
int shuffle_draw_linux(int k, random_source next);
int shuffle_draw_windows(int k, random_source next);
int shuffle_draw(int k, random_source next);

// How a new svrg solver carries out the dense part of its inner steps: the
// plain loop over all n weights every step, or a log of the steps that
// each weight catches up on when it is next read, and that all weights
// replay in tiles on threads every so many steps and at the end of every
// outer iteration.  Both give the same bits.  By default the log serves
// from LOG_FROM_WEIGHTS weights on: below that, a pass over n costs less
// than the log's bookkeeping.  One weight always takes the plain loop.
// Per thread, like the message sink; the tests and the benchmark set it.
struct svrg_dense_choice
{
	enum mode
	{
		BY_SIZE,
		PLAIN,
		LOGGED
	};
	static constexpr int LOG_FROM_WEIGHTS = 4096;

	mode how = BY_SIZE;
	replay_settings replay;

	bool logged(int n) const
	{
		return n > 1 && (how == LOGGED || (how == BY_SIZE && n >= LOG_FROM_WEIGHTS));
	}
};
extern thread_local svrg_dense_choice svrg_dense;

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
	// weight: the instance's weight, multiplying its loss derivatives, or
	// null for weight 1.
	void train_svrg_one(const feature_node *x, double y, double step, const double *weight = nullptr);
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
	int max_iter = 100;
	int (*draw)(int k, random_source next) = shuffle_draw;  // of the visiting order
	svrg_dense_choice dense = svrg_dense;
	std::unique_ptr<svrg_dense_pass> dense_pass;  // logged while train_svrg runs, if dense says so
};

// The SVRG branch of train: step size and tolerance scaled by max(l, n),
// w (n weights) overwritten with the result.
void run_svrg(const problem *prob, const parameter *param, double *w);

#endif
