// The classes of a kept model (kept_model.h) from its training labels.  The
// scheme of a whole training set follows from what each share of it holds
// (its distinct labels, and whether they are all -1 or +1), so trainers that
// see the labels in shares reach the same classes as one that sees them all.
#ifndef QUELB_CLASS_SCHEME_H
#define QUELB_CLASS_SCHEME_H

#include <vector>

#include "kept_model.h"

struct label_summary
{
	bool binary = true;            // every label is -1 or +1
	std::vector<double> distinct;  // the labels, ascending, once each (-0 as 0)
};

label_summary summarise_labels(const double *y, int l);

// Sets nr_class, label and nr_problem of m from the summary of every label
// of the training set.  std::bad_alloc when out of memory.
void set_class_scheme(kept_model *m, const label_summary &all);

// The position in m->label of the class of label y.
int class_of(const kept_model *m, double y);

// The side (+1 or -1) of an instance of class c in problem k.
double class_side(const kept_model *m, int k, int c);

#endif
