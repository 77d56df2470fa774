// The one list a kernel prediction sums over, whoever predicts: the
// training driver (from the trained coefficients) and the kept model (from
// its support and idle instances).  Instances in training order, each with
// its row, its squared norm, its training position and, for every problem,
// its sign and coefficient.  Leaving out an instance whose coefficient is
// exactly zero changes no bit when its kernel values are finite: its terms
// are signed zeros added to a sum that began at +0.0.
#ifndef QUELB_COUNTED_INSTANCES_H
#define QUELB_COUNTED_INSTANCES_H

#include <vector>

#include "QUELB.h"

struct counted_instances
{
	int count = 0;
	int nr_problem = 1;
	std::vector<int> position;               // training positions, ascending
	std::vector<const feature_node *> x;     // their rows
	std::vector<double> norm;                // dot(x[m], x[m])
	std::vector<double> y, coef;             // problem k's sign and coefficient at k*count + m

	// Room for count instances of nr_problem problems, coefficients +0.
	void resize(int count, int nr_problem);

	// The training set's instances under a model of train: every one, or
	// with Q_test_finite those whose alpha - beta is not zero; positions
	// and coefficients only (a prediction over Q_test needs no more).
	counted_instances(const problem *prob, const model *model_);
	counted_instances() = default;

	// Rows, norms and labels (as signs) of the positions, from prob.
	void take_rows(const problem *prob);
};

// value[k*l_test + i]: problem k's kernel decision value of test row t[i]
// over the counted instances (kernel_predict.h), the test rows' norms
// computed here.
void counted_decision_values(const parameter *param, const counted_instances &in, const feature_node *const *t,
                             int l_test, double *value);

#endif
