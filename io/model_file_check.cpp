// The consistency of a kept model record (check_kept_model in
// model_file.h): what the writer needs to write it and prediction needs to
// use it.
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "model_file.h"

namespace {

int refuse(const char *name, char *error, size_t size, const char *format, ...)
{
	if (error && size > 0)
	{
		char reason[512];
		va_list args;
		va_start(args, format);
		vsnprintf(reason, sizeof reason, format, args);
		va_end(args);
		if (name)
			snprintf(error, size, "Error: %s: %s", name, reason);
		else
			snprintf(error, size, "Error: %s", reason);
	}
	return MODEL_FILE_BAD_MODEL;
}

// Rows whose indices ascend strictly within 1..n up to index -1, as many
// entries in all (row ends counted) as the host's sparse arrays can index:
// the host holds them as an n-row sparse matrix, and prediction pairs them
// with test rows by index.  kind names them in messages.
int check_rows(feature_node *const *rows, int count, int n, const char *kind, const char *name, char *error,
               size_t size)
{
	long long entries = count;
	for (int r = 0; r < count; r++)
	{
		const feature_node *p = rows[r];
		for (int last = 0; p && p->index > last; p++)  // ends at index -1 or an index out of order
		{
			if (p->index > n)
				return refuse(name, error, size, "%s instance %d: index %d above the feature count %d", kind,
				              r + 1, p->index, n);
			last = p->index;
		}
		if (!p || p->index != -1)
			return refuse(name, error, size, "%s instance %d: indices not ascending from 1", kind, r + 1);
		entries += p - rows[r];
		if (entries > INT_MAX)
			return refuse(name, error, size, "%s instances hold more than %d entries", kind, INT_MAX);
	}
	return MODEL_FILE_OK;
}

// Ascending positions within 0..l-1.
bool positions_ok(const int *index, int count, int l)
{
	for (int i = 0; i < count; i++)
		if (index[i] < 0 || index[i] >= l || (i > 0 && index[i] <= index[i - 1]))
			return false;
	return true;
}

// Support and idle positions, both ascending, together are 0..l-1 once
// each (their counts add up to l).
bool positions_cover(const kept_model *m)
{
	int a = 0, b = 0;
	for (int p = 0; p < m->l; p++)
	{
		if (a < m->nr_sv && m->sv_index[a] == p)
			a++;
		else if (b < m->nr_idle && m->idle_index[b] == p)
			b++;
		else
			return false;
	}
	return true;
}

int check_kernel_part(const kept_model *m, const char *name, char *error, size_t size)
{
	if (m->nr_sv < 0 || m->nr_idle < 0 || (long long)m->nr_sv + m->nr_idle != m->l)
		return refuse(name, error, size, "%d support and %d idle instances for %d training instances",
		              m->nr_sv, m->nr_idle, m->l);
	if (m->nr_sv > 0 && (!m->sv || !m->sv_norm || !m->sv_index || !m->sv_class || !m->sv_coef))
		return refuse(name, error, size, "support arrays missing");
	if (m->nr_idle > 0 && (!m->idle || !m->idle_norm || !m->idle_index))
		return refuse(name, error, size, "idle arrays missing");
	if (!positions_ok(m->sv_index, m->nr_sv, m->l) || !positions_ok(m->idle_index, m->nr_idle, m->l) ||
	    !positions_cover(m))
		return refuse(name, error, size, "support and idle positions do not cover the training set once each");
	for (int s = 0; s < m->nr_sv; s++)
		if (m->sv_class[s] < 0 || m->sv_class[s] >= m->nr_class)
			return refuse(name, error, size, "support instance %d has class %d of %d", s + 1,
			              m->sv_class[s] + 1, m->nr_class);
	if (check_rows(m->sv, m->nr_sv, m->n, "support", name, error, size) != MODEL_FILE_OK)
		return MODEL_FILE_BAD_MODEL;
	return check_rows(m->idle, m->nr_idle, m->n, "idle", name, error, size);
}

} // namespace

int check_kept_model(const kept_model *m, const char *name, char *error, size_t size)
{
	if (!m)
		return refuse(name, error, size, "no model");
	if (m->param.kernel_type < 0 || m->param.kernel_type > 3)
		return refuse(name, error, size, "kernel type %d is not 0, 1, 2 or 3", m->param.kernel_type);
	if (m->n < 0 || m->l < 0)
		return refuse(name, error, size, "negative feature or instance count");
	if (m->nr_class < 1 || !m->label)
		return refuse(name, error, size, "no classes");
	if (m->nr_class > kept_model_most_classes(m->l))
		return refuse(name, error, size, "%d classes from %d training instances (at most %d)", m->nr_class, m->l,
		              kept_model_most_classes(m->l));
	for (int c = 0; c < m->nr_class; c++)
		if (!std::isfinite(m->label[c]) || (c > 0 && !(m->label[c - 1] < m->label[c])))
			return refuse(name, error, size, "labels not finite and strictly ascending");
	const int problems = m->nr_class <= 2 ? 1 : m->nr_class;
	if (m->nr_problem != problems)
		return refuse(name, error, size, "%d binary problems for %d classes, not %d", m->nr_problem,
		              m->nr_class, problems);
	if (!(m->bias == 0 || (m->bias > 0 && std::isfinite(m->bias))))
		return refuse(name, error, size, "bias %g is neither 0 (none) nor a positive finite number", m->bias);
	if (m->bias > 0 && m->param.kernel_type != 0)
		return refuse(name, error, size, "a kernel model has no bias");
	if (m->bias > 0 && !m->bias_w)
		return refuse(name, error, size, "bias weights missing");
	if (m->param.kernel_type != 0)
		return check_kernel_part(m, name, error, size);
	if (m->nr_sv != 0 || m->nr_idle != 0)
		return refuse(name, error, size, "a linear model keeps no instances");
	if (!m->w && m->n > 0)
		return refuse(name, error, size, "weights missing");
	return MODEL_FILE_OK;
}
