// The two ways of carrying out SVRG's dense part.  A weight listed twice in
// a row takes the dense part and the renorm's division once, as in the
// plain loop.
#include "svrg_dense_pass.h"

#include "QUELB.h"
#include "svrg.h"

// w[k] := (f * d[k]) + w[k] for every weight.
void plain_dense_pass::dense_step(svrg &s, const feature_node *, double f, bool)
{
	const double *const d = s.dense_term.get();
	for (int k = 0; k < s.n; k++)
		s.w[k] = dense_update(s.w[k], d[k], f);
}

void plain_dense_pass::finish_step(svrg &s, const feature_node *, bool renorm_now)
{
	if (renorm_now)
		s.renorm();
}

void logged_dense_pass::bring_up_row(svrg &s, const feature_node *x)
{
	log.bring_up_row(s.w, s.dense_term.get(), x);
}

// The step into the log, and at once onto the instance's weights.
void logged_dense_pass::dense_step(svrg &s, const feature_node *x, double f, bool renorm_now)
{
	int *const stamp = log.stamp.get();
	const int u = log.steps();
	log.record(f, renorm_now ? s.scale : 0.0);
	for (const feature_node *p = x; p->index != -1; p++)
	{
		const int k = p->index - 1;
		if (stamp[k] == u)
		{
			s.w[k] = dense_update(s.w[k], s.dense_term[k], f);
			stamp[k] = -1;  // until the step is complete
		}
	}
}

// The renorm's division of the instance's weights, their stamps past the
// step, and a replay of all weights once the log is full.
void logged_dense_pass::finish_step(svrg &s, const feature_node *x, bool renorm_now)
{
	int *const stamp = log.stamp.get();
	const int done = log.steps();
	for (const feature_node *p = x; p->index != -1; p++)
	{
		const int k = p->index - 1;
		if (stamp[k] == -1)
		{
			if (renorm_now)
				s.w[k] = s.w[k] / s.scale;
			stamp[k] = done;
		}
	}
	if (renorm_now)
		s.scale = 1.0;
	if (log.full())
		log.replay_all(s.w, s.dense_term.get());
}

void logged_dense_pass::catch_up(svrg &s)
{
	log.replay_all(s.w, s.dense_term.get());
}
