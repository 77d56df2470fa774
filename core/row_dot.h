// w . x over the stored entries of a sparse row, shared by the solvers.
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

#endif
