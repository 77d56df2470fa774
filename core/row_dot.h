// w . x over the stored entries of a sparse row, shared by the solvers and
// the predictions.
#ifndef QUELB_ROW_DOT_H
#define QUELB_ROW_DOT_H

#include "QUELB.h"

// w . x over the stored entries of row x, in row order.
inline double row_dot(const double *w, const feature_node *x)
{
	double sum = 0;
	for (; x->index != -1; x++)
		sum += w[x->index - 1] * x->value;
	return sum;
}

// The same for a test row against n weights: a feature the training set
// never had (index above n) carries weight 0.
inline double test_row_dot(const double *w, int n, const feature_node *t)
{
	double sum = 0;
	for (; t->index != -1; t++)
		if (t->index <= n)
			sum += w[t->index - 1] * t->value;
	return sum;
}

#endif
