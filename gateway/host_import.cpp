// Host arrays into the core's rows (host_import.h), through the handful of
// mx/mex operations below, with the host header's own mwSize/mwIndex
// (signed 64-bit in Octave, size_t in MATLAB), so one source builds
// against every host.
#include "host_import.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "gateway_common.h"
#include "options.h"
#include "row_set.h"
#include "training_input.h"

namespace {

// True when a host count or index lies in 0 .. INT_MAX.  The unsigned
// conversion sends negative values of a signed mwIndex beyond the range,
// and compiles without sign warnings for MATLAB's size_t.
template <class T>
bool fits_int(T v)
{
	return static_cast<unsigned long long>(v) <= static_cast<unsigned long long>(INT_MAX);
}

// A host size as the core's shape counts it: a negative signed mwIndex
// becomes too large to fit.
template <class T>
uint64_t count_of(T v)
{
	return static_cast<uint64_t>(static_cast<unsigned long long>(v));
}

void host_print(const char *s)
{
	mexPrintf("%s", s);
}

const char *const bad_parameters = "Error: parameters must be a double vector [lambda, mu, theta]\n";
const char *const bad_parameter_structure =
	"Error: parameter vector has an inconsistent sparse structure\n";
const char *const not_a_row = "Error: option string must be a character row\n";

// The first count values, in column order, of the full array that `a`
// stands for: a dense array's own values, or a sparse array's stored
// values with 0 wherever nothing is stored (as full() gives them).  The
// columns read must have passed sparse_structure_ok.
void full_values(const mxArray *a, size_t count, double *out)
{
	const double *pr = mxGetPr(a);
	if (!mxIsSparse(a))
	{
		for (size_t k = 0; k < count; k++)
			out[k] = pr[k];
		return;
	}
	for (size_t k = 0; k < count; k++)
		out[k] = 0.0;
	const size_t m = mxGetM(a);
	const mwIndex *jc = mxGetJc(a);
	const mwIndex *ir = mxGetIr(a);
	for (size_t c = 0; m > 0 && c * m < count; c++)
	{
		for (size_t k = (size_t)jc[c]; k < (size_t)jc[c + 1]; k++)
		{
			const size_t at = c * m + (size_t)ir[k];
			if (at < count)
				out[at] = pr[k];
		}
	}
}

// Tests that one data set (labels, instance matrix) can be read: the
// core's checks of its counts, then the walk of its sparse structures.
// Prints the set's message and returns false when it cannot.  On success
// *count is the number of instances and *capacity the matrix's nzmax.
bool check_set(const mxArray *labels, const mxArray *instances, const set_messages &msg, int *count,
               int *capacity)
{
	// Unknown labels are one zero per instance.
	const bool sparse_labels = labels && mxIsSparse(labels);
	const set_shape shape = {labels ? count_of(mxGetM(labels)) : count_of(mxGetN(instances)),
	                         labels ? count_of(mxGetN(labels)) : 1,
	                         sparse_labels,
	                         sparse_labels ? count_of(mxGetNzmax(labels)) : 0,
	                         count_of(mxGetN(instances)),
	                         count_of(mxGetM(instances)),
	                         count_of(mxGetNzmax(instances))};
	if (!check_set_shape(shape, msg, host_console))
		return false;
	const int m = (int)shape.label_rows;
	const int nzmax = (int)shape.capacity;
	if (!sparse_structure_ok(instances, m, (size_t)shape.features, (size_t)nzmax))
	{
		host_print(msg.bad_structure);
		return false;
	}
	if (sparse_labels && m > 0 && !sparse_structure_ok(labels, 1, (size_t)m, (size_t)shape.label_capacity))
	{
		host_print(msg.bad_label_structure);
		return false;
	}
	*count = m;
	*capacity = nzmax;
	return true;
}

// The labels of a checked set (zeros for null labels) into y.
void read_labels(const mxArray *labels, int count, double *y)
{
	if (labels)
		full_values(labels, (size_t)count, y);
	else
		for (int i = 0; i < count; i++)
			y[i] = 0.0;
}

} // namespace

void print_string_matlab(const char *s)
{
	mexPrintf("%s", s);
}

void print_null(const char *)
{
}

const message_sink host_console = {host_print, host_print};

// A real host guarantees this structure for the first `cols` columns of a
// sparse array; a hand-built or fuzzed array need not, and reading them
// would then go out of bounds: column starts from 0, non-decreasing,
// ending within the capacity; row indices below the row count and
// strictly ascending within each column.  nzmax must be below 2^31.
bool sparse_structure_ok(const mxArray *a, int cols, size_t rows, size_t nzmax)
{
	const mwIndex *jc = mxGetJc(a);
	const mwIndex *ir = mxGetIr(a);
	if (!jc || jc[0] != 0)
		return false;
	for (int c = 0; c < cols; c++)
		if (jc[c + 1] < jc[c])
			return false;
	if (static_cast<unsigned long long>(jc[cols]) > nzmax)
		return false;
	if (jc[cols] != 0 && (!ir || !mxGetPr(a)))
		return false;
	for (int c = 0; c < cols; c++)
	{
		const int lo = (int)jc[c];
		const int hi = (int)jc[c + 1];
		for (int k = lo; k < hi; k++)
		{
			if (static_cast<unsigned long long>(ir[k]) >= rows)
				return false;
			if (k > lo && ir[k] <= ir[k - 1])
				return false;
		}
	}
	return true;
}

int read_host_options(const mxArray *options, parameter *param, bool *quiet, bool name_unknown)
{
	std::string text;
	if (options)
	{
		*param = default_parameter();
		*quiet = false;
		if (read_host_option_text(options, &text) != 0)
			return 1;
	}
	return parse_option_text(text.c_str(), param, quiet, name_unknown, host_console);
}

int read_host_option_text(const mxArray *options, std::string *out)
{
	// The option string must be a character row that fits; anything else
	// is refused before a word of it is read.
	if (mxGetM(options) > 1)
	{
		host_print(not_a_row);
		return 1;
	}
	const size_t len = mxGetN(options);
	if (len > option_text_limit)
	{
		host_print(option_text_too_long);
		return 1;
	}
	char text[option_text_limit + 1];
	if (mxGetString(options, text, (mwSize)(len + 1)) != 0)
	{
		host_print(not_a_row);
		return 1;
	}
	*out = text;
	return 0;
}

bool import_parameters(const mxArray *parameters, problem *prob)
{
	const size_t pm = mxGetM(parameters);
	const size_t pn = mxGetN(parameters);
	if (!mxIsDouble(parameters) || pm == 0 || pn == 0 || (pm < 3 && pn < 3 && pm * pn < 3))
	{
		host_print(bad_parameters);
		return false;
	}
	if (mxIsSparse(parameters))
	{
		// The columns that hold the first three values.
		const int cols = pm >= 3 ? 1 : (int)((3 + pm - 1) / pm);
		const mwSize nzmax = mxGetNzmax(parameters);
		if (!fits_int(nzmax) || !sparse_structure_ok(parameters, cols, pm, (size_t)nzmax))
		{
			host_print(bad_parameter_structure);
			return false;
		}
	}
	double pv[3];
	full_values(parameters, 3, pv);
	prob->lambda = pv[0];
	prob->mu = pv[1];
	prob->theta = pv[2];
	return true;
}

bool import_set(const mxArray *labels, const mxArray *instances, bool training, int *count, double **y,
                feature_node ***x, feature_node **space)
{
	int nzmax;
	if (!check_set(labels, instances, training ? training_messages : testing_messages, count, &nzmax))
		return false;
	// The entry store has the matrix's capacity, as the host gave it.
	row_set rows;
	*y = alloc<double>((size_t)*count);
	if (!*y || !rows_from_columns(mxGetJc(instances), mxGetIr(instances), mxGetPr(instances), *count, nzmax, &rows))
	{
		free(*y);
		*y = nullptr;
		host_print(out_of_memory_reading);
		return false;
	}
	read_labels(labels, *count, *y);
	rows.hand_over(x, space);
	return true;
}

int import_problem(const mxArray *prhs[], parameter *param, problem *prob, feature_node **x_space,
                   feature_node **x_space_test)
{
	*prob = problem();
	*x_space = *x_space_test = nullptr;
	if (!import_parameters(prhs[4], prob))
		return -1;
	bool ok = import_set(prhs[0], prhs[1], true, &prob->l, &prob->y, &prob->x, x_space);
	if (ok)
	{
		prob->n = (int)mxGetM(prhs[1]);
		// The test set is looked at only once the training set is in.
		ok = complete_training_set(param, prob, host_console) &&
		     import_set(prhs[2], prhs[3], false, &prob->l_test, &prob->y_test, &prob->x_test, x_space_test) &&
		     run_kernel_stage(prob, param, host_console);
	}
	if (ok)
		return 0;
	release_problem(prob, x_space, x_space_test);
	return -1;
}

void release_problem(problem *prob, feature_node **x_space, feature_node **x_space_test)
{
	free(prob->y);
	free(prob->x);
	free(prob->y_test);
	free(prob->x_test);
	free(*x_space);
	free(*x_space_test);
	release_derived(prob);
	prob->y = prob->y_test = nullptr;
	prob->x = prob->x_test = nullptr;
	*x_space = *x_space_test = nullptr;
}
