// The class scheme of the kept model (class_scheme.h).
#include "class_scheme.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Reduces labels to a sorted array of classes, then answers lookups against it: class_of finds a
// label's index by binary search, and class_side turns that index into a sign for one problem.
// Both read the array that set_class_scheme allocates, so it must run first.
label_summary summarise_labels(const double *y, int l)
{
	label_summary s;
	bool minus = false, plus = false;
	for (int i = 0; i < l && s.binary; i++)
	{
		minus = minus || y[i] == -1;
		plus = plus || y[i] == 1;
		s.binary = y[i] == 1 || y[i] == -1;
	}
	if (s.binary)
	{
		if (minus)
			s.distinct.push_back(-1.0);
		if (plus)
			s.distinct.push_back(1.0);
		return s;
	}
	// -0 + 0 is +0: the class of zero is written 0.
	for (int i = 0; i < l; i++)
		s.distinct.push_back(y[i] + 0.0);
	std::sort(s.distinct.begin(), s.distinct.end());
	s.distinct.erase(std::unique(s.distinct.begin(), s.distinct.end()), s.distinct.end());
	return s;
}

void set_class_scheme(kept_model *m, const label_summary &all)
{
	// Labels {1, 1} still give both classes, -1 and +1.
	const std::vector<double> binary = {-1.0, 1.0};
	const std::vector<double> &labels = all.binary ? binary : all.distinct;
	m->label = (double *)malloc((labels.size() > 0 ? labels.size() : 1) * sizeof(double));
	if (!m->label)
		throw std::bad_alloc();
	std::copy(labels.begin(), labels.end(), m->label);
	m->nr_class = (int)labels.size();
	m->nr_problem = m->nr_class <= 2 ? 1 : m->nr_class;
}

int class_of(const kept_model *m, double y)
{
	// A label not in the array gets its insertion position, which can be nr_class.
	return (int)(std::lower_bound(m->label, m->label + m->nr_class, y) - m->label);
}

double class_side(const kept_model *m, int k, int c)
{
	// The single problem ignores k and gives the last class +1, even a lone one.
	if (m->nr_problem == 1)
		return c == m->nr_class - 1 ? 1.0 : -1.0;
	return c == k ? 1.0 : -1.0;
}
