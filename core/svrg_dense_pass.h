// How the dense part of SVRG's inner steps, (factor * dense_term) onto the
// weights, reaches them: at once over all n weights, or through a log that
// each weight catches up on when it is next read (core/fast/svrg_replay.h).
// Both give the same bits.
#ifndef QUELB_SVRG_DENSE_PASS_H
#define QUELB_SVRG_DENSE_PASS_H

#include <memory>

#include "fast/svrg_replay.h"

struct feature_node;
class svrg;

class svrg_dense_pass
{
public:
	virtual ~svrg_dense_pass() = default;
	// Makes the weights of row x current before the step reads them.
	virtual void bring_up_row(svrg &s, const feature_node *x) = 0;
	// The dense part of a step of factor f.
	virtual void dense_step(svrg &s, const feature_node *x, double f, bool renorm_now) = 0;
	// Ends the step after its sparse part: the renorm, when it falls due.
	virtual void finish_step(svrg &s, const feature_node *x, bool renorm_now) = 0;
	// Every weight through every step taken so far.
	virtual void catch_up(svrg &s) = 0;
};

// Every step over all n weights.
class plain_dense_pass : public svrg_dense_pass
{
public:
	void bring_up_row(svrg &, const feature_node *) override {}
	void dense_step(svrg &s, const feature_node *x, double f, bool renorm_now) override;
	void finish_step(svrg &s, const feature_node *x, bool renorm_now) override;
	void catch_up(svrg &) override {}
};

// The steps into a log: the instance's weights take each step at once,
// every other weight when it is next read or when the log is replayed.
class logged_dense_pass : public svrg_dense_pass
{
public:
	logged_dense_pass(int n, const replay_settings &settings) : log(n, settings) {}
	void bring_up_row(svrg &s, const feature_node *x) override;
	void dense_step(svrg &s, const feature_node *x, double f, bool renorm_now) override;
	void finish_step(svrg &s, const feature_node *x, bool renorm_now) override;
	void catch_up(svrg &s) override;

	svrg_replay log;
};

#endif
