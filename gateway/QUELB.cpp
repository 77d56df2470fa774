// Host gateway of QUELB: the entry point the host calls, the option string,
// the usage text, the two console sinks and the import of the host's label
// vectors and sparse matrices.  This is the only code that talks to the
// host, and only through the handful of mx/mex operations used below, with
// the host header's own mwSize/mwIndex (signed 64-bit in Octave, size_t in
// MATLAB), so one source builds against every host.
//
// Every refusal prints one line through mexPrintf and returns six 0-by-0
// results; every path releases what the call allocated; no C++ exception
// leaves mexFunction.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "QUELB_gateway.h"
#include "gateway_common.h"
#include "kernel_memory.h"

parameter param;
problem prob;
feature_node *x_space;
feature_node *x_space_test;
model *model_;

namespace {

const int NR_RESULTS = 6;
const int CMD_LEN = 2048;   // option text plus terminator
const int MAX_WORDS = 1024; // entry 0 unused, one end marker: 1022 words

// True when a host count or index lies in 0 .. INT_MAX.  The unsigned
// conversion sends negative values of a signed mwIndex beyond the range,
// and compiles without sign warnings for MATLAB's size_t.
template <class T>
bool fits_int(T v)
{
	return static_cast<unsigned long long>(v) <= static_cast<unsigned long long>(INT_MAX);
}

// atoi without its undefined overflow: out-of-range values are clamped.
int to_int(const char *s)
{
	const long long v = strtoll(s, nullptr, 10);
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return (int)v;
}

double to_double(const char *s)
{
	return strtod(s, nullptr);
}

// The model modules build this file in for its option parse and import;
// their own entry point replaces this one and its call.
#ifndef QUELB_GATEWAY_NO_ENTRY
void release_call()
{
	if (model_)
	{
		free_and_destroy_model(model_);
		free(model_);
		model_ = nullptr;
	}
	release_problem(&prob, &x_space, &x_space_test);
}
#endif

// The messages of one data set, training or testing.
struct set_messages
{
	const char *labels_without_column;
	const char *too_large;
	const char *count_mismatch;
	const char *bad_structure;
	const char *bad_label_structure;
};

const set_messages training_messages = {
	"Error: training label vector must be a column vector\n",
	"Error: training data too large: counts, capacities and indices must be below 2^31\n",
	"Length of training label vector does not match # of training instances\n",
	"Error: training instance matrix has an inconsistent sparse structure\n",
	"Error: training label vector has an inconsistent sparse structure\n",
};

const set_messages testing_messages = {
	"Error: testing label vector must be a column vector\n",
	"Error: testing data too large: counts, capacities and indices must be below 2^31\n",
	"Length of testing label vector does not match # of testing instances\n",
	"Error: testing instance matrix has an inconsistent sparse structure\n",
	"Error: testing label vector has an inconsistent sparse structure\n",
};

const char *const bad_parameters = "Error: parameters must be a double vector [lambda, mu, theta]\n";
const char *const bad_parameter_structure =
	"Error: parameter vector has an inconsistent sparse structure\n";
const char *const out_of_memory_reading = "Error: not enough memory to read the data\n";

} // namespace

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

namespace {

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

// Tests the parameter vector: double, dense or sparse, with at least three
// values.  Prints why and returns false when it cannot be read.
bool check_parameters(const mxArray *parameters)
{
	const size_t pm = mxGetM(parameters);
	const size_t pn = mxGetN(parameters);
	if (!mxIsDouble(parameters) || pm == 0 || pn == 0 || (pm < 3 && pn < 3 && pm * pn < 3))
	{
		mexPrintf("%s", bad_parameters);
		return false;
	}
	if (mxIsSparse(parameters))
	{
		// The columns that hold the first three values.
		const int cols = pm >= 3 ? 1 : (int)((3 + pm - 1) / pm);
		const mwSize nzmax = mxGetNzmax(parameters);
		if (!fits_int(nzmax) || !sparse_structure_ok(parameters, cols, pm, (size_t)nzmax))
		{
			mexPrintf("%s", bad_parameter_structure);
			return false;
		}
	}
	return true;
}

// Tests that one data set (labels, instance matrix) can be read: prints
// the set's message and returns false when it cannot.  On success *count
// is the number of instances and *capacity the matrix's nzmax.  Labels may
// be dense or sparse; their first column is read.
bool check_set(const mxArray *labels, const mxArray *instances, const set_messages &msg, int *count,
               int *capacity)
{
	const size_t m = mxGetM(labels);
	if (m > 0 && mxGetN(labels) == 0)
	{
		mexPrintf("%s", msg.labels_without_column);
		return false;
	}
	const bool sparse_labels = mxIsSparse(labels);
	const size_t cols = mxGetN(instances);
	const size_t rows = mxGetM(instances);
	const mwSize nzmax = mxGetNzmax(instances);
	if (!fits_int(m) || !fits_int(cols) || !fits_int(rows) || !fits_int(nzmax) ||
	    (sparse_labels && !fits_int(mxGetNzmax(labels))))
	{
		mexPrintf("%s", msg.too_large);
		return false;
	}
	if ((int)cols != (int)m)
	{
		mexPrintf("%s", msg.count_mismatch);
		return false;
	}
	if ((long long)nzmax + (long long)m > INT_MAX)
	{
		mexPrintf("%s", msg.too_large);
		return false;
	}
	if (!sparse_structure_ok(instances, (int)cols, rows, (size_t)nzmax))
	{
		mexPrintf("%s", msg.bad_structure);
		return false;
	}
	if (sparse_labels && m > 0 && !sparse_structure_ok(labels, 1, m, (size_t)mxGetNzmax(labels)))
	{
		mexPrintf("%s", msg.bad_label_structure);
		return false;
	}
	*count = (int)m;
	*capacity = (int)nzmax;
	return true;
}

// Reads the labels of a checked set into y and converts the columns of its
// sparse matrix into rows of `space`, each ended by index -1; rows[i]
// points at the first entry of row i.
void convert_set(const mxArray *labels, const mxArray *instances, int count, double *y,
                 feature_node **rows, feature_node *space)
{
	full_values(labels, (size_t)count, y);
	const double *pr = mxGetPr(instances);
	const mwIndex *ir = mxGetIr(instances);
	const mwIndex *jc = mxGetJc(instances);
	int pos = 0;
	for (int i = 0; i < count; i++)
	{
		rows[i] = &space[pos];
		const int lo = (int)jc[i];
		const int hi = (int)jc[i + 1];
		for (int k = lo; k < hi; k++)
		{
			space[pos].index = (int)ir[k] + 1;
			space[pos].value = pr[k];
			++pos;
		}
		space[pos++].index = -1;
	}
}

// The training rows' squared norms into a new prob->x_norm; false when
// out of memory.
bool compute_norms(problem *prob)
{
	prob->x_norm = alloc<double>((size_t)prob->l);
	if (!prob->x_norm)
		return false;
	for (int i = 0; i < prob->l; i++)
		prob->x_norm[i] = dot(prob->x[i], prob->x[i]);
	return true;
}

// With a kernel, Q and Q_test.  True, after printing why, when they cannot
// be had (then nothing of them stays allocated).
bool fail_kernel_stage(problem *prob, const parameter *param)
{
	if (param->kernel_type == 0)
		return false;
	const int status = build_kernel_matrices(prob, param);
	if (status == KERNEL_NO_MEMORY)
		mexPrintf("%s", "Error: not enough memory for the kernel matrices\n");
	else if (status == KERNEL_OVER_BUDGET)
		mexPrintf("%s", kernel_budget_refusal(prob->l).c_str());
	else if (status != KERNEL_OK)
		mexPrintf("%s", "Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n");
	return status != KERNEL_OK;
}

#ifndef QUELB_GATEWAY_NO_ENTRY
void refuse(int nslots, mxArray *plhs[], const char *message)
{
	mexPrintf("%s", message);
	fake_answer(nslots, plhs);
}

void run_call(int nslots, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	if (nrhs != 5 && nrhs != 6)
	{
		exit_with_help();
		fake_answer(nslots, plhs);
		return;
	}
	for (int k = 0; k < 4; k++)
	{
		if (!mxIsDouble(prhs[k]))
		{
			refuse(nslots, plhs, "Error: label vector and instance matrix must be double\n");
			return;
		}
	}
	if (parse_command_line(nrhs, prhs) != 0)
	{
		exit_with_help();
		fake_answer(nslots, plhs);
		return;
	}
	if (param.kernel_type < 0 || param.kernel_type > 3)
	{
		refuse(nslots, plhs, "Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n");
		return;
	}
	if (!mxIsSparse(prhs[1]) || !mxIsSparse(prhs[3]))
	{
		refuse(nslots, plhs, "Error: instance matrix must be sparse\n");
		return;
	}
	if (read_problem_sparse(prhs) != 0)
	{
		fake_answer(nslots, plhs);
		return;
	}

	model_ = train(&prob, &param);
	if (!model_)
	{
		release_call();
		refuse(nslots, plhs, "Error: not enough memory to train the model\n");
		return;
	}
	const int copied = model_matlab(nslots, plhs, model_, prob);
	release_call();
	if (copied != 0)
		refuse(nslots, plhs, out_of_memory_for_results);
}

#endif

} // namespace

void print_string_matlab(const char *s)
{
	mexPrintf("%s", s);
}

void print_null(const char *)
{
}

// The usage text is part of the module's interface: users and scripts
// match it, so it stays word for word (the help file QUELB.m and the
// README give the defaults that apply).
void exit_with_help()
{
	mexPrintf(
		"Usage: [acc, pre, pre_value, alpha, beta, w] = QUELB(training_label, training_instance, testing_label, testing_instance, [lambda, mu, theta], 'QUELB_options');\n"
		"input:\n"
		"training_label    : a m*1 column vector\n"
		"training_instance : a d*m sparse matrix, each column is an instance\n"
		"testing_label     : a m_test*1 column vector\n"
		"testing_instance  : a d*m_test sparse matrix, each column is an instance\n"
		"lambda, mu, theta : parameters\n"
		"QUELB_options:\n"
		"-s type: set type of solver (default 0)\n"
		"   0 -- Coordinate Descent (dual)\n"
		"   1 -- Trust Region (primal)\n"
		"   2 -- SVRG (primal)\n"
		"-k kernel_type: set type of kernel function (default 0)\n"
		"\t0 -- linear     : u'*v\n"
		"\t1 -- polynomial : (gamma*u'*v + coef0)^degree\n"
		"\t2 -- RBF        : exp(-gamma*|u-v|^2)\n"
		"\t3 -- sigmoid    : tanh(gamma*u'*v + coef0)\n"
		"-d degree  : set degree in kernel function (default 3)\n"
		"-g gamma   : set gamma in kernel function (default 1/num_features)\n"
		"-c coef0   : set coef0 in kernel function (default 0)\n"
		// "(default 2)" is the interface's wording and stays; the value that
		// applies when -t is not given is the 1 set in parse_command_line.
		"-t times   : set the times to scan data for SVRG in each outer iteration (default 2)\n"
		"-e epsilon : set tolerance of termination criterion (default 0.1)\n"
		"-q         : quiet mode (no outputs)\n"
		"output:\n"
		"accuracy   : testing accuracy\n"
		"pre        : predicted labels for testing instances\n"
		"pre_value  : predicted values for testing instances\n"
		"alpha      : dual solution\n"
		"beta       : dual solution\n"
		"w          : primal solution for linear kernel only\n");
}

int parse_command_line(int nrhs, const mxArray *prhs[])
{
	return parse_options(nrhs, prhs, false);
}

int parse_options(int nrhs, const mxArray *prhs[], bool name_unknown)
{
	void (*print_func)(const char *) = print_string_matlab;

	param.solver_type = 0;
	param.kernel_type = 0;
	param.degree = 3;
	param.gamma = 0;
	param.coef0 = 0;
	param.eps = 0.1;
	param.times = 1; // the usage text's "(default 2)" notwithstanding

	if (nrhs != 6)
	{
		set_print_string_function(print_func);
		return 0;
	}

	// The option string must be a character row that fits the buffer;
	// anything else is refused before a word of it is read.
	const mxArray *options = prhs[5];
	char cmd[CMD_LEN];
	char *argv[MAX_WORDS];
	if (mxGetM(options) > 1)
	{
		mexPrintf("Error: option string must be a character row\n");
		return 1;
	}
	const size_t len = mxGetN(options);
	if (len > (size_t)(CMD_LEN - 1))
	{
		mexPrintf("Error: option string too long (at most 2047 characters and 1022 words)\n");
		return 1;
	}
	if (mxGetString(options, cmd, (mwSize)(len + 1)) != 0)
	{
		mexPrintf("Error: option string must be a character row\n");
		return 1;
	}

	// Words are separated by spaces only; tabs belong to the word.
	int argc = 0;
	for (char *p = cmd; *p;)
	{
		if (*p == ' ')
		{
			*p++ = '\0';
			continue;
		}
		if (argc == MAX_WORDS - 2)
		{
			mexPrintf("Error: option string too long (at most 2047 characters and 1022 words)\n");
			return 1;
		}
		argv[++argc] = p;
		while (*p && *p != ' ')
			++p;
	}
	argv[argc + 1] = nullptr;

	for (int i = 1; i <= argc; i++)
	{
		if (argv[i][0] != '-')
			break;
		if (i == argc)
		{
			// A last word takes no value: only -q can stand there.
			if (argv[i][1] == 'q')
			{
				print_func = print_null;
				break;
			}
			return 1;
		}
		switch (argv[i][1])
		{
			case 's':
				param.solver_type = to_int(argv[++i]);
				break;
			case 'k':
				param.kernel_type = to_int(argv[++i]);
				break;
			case 'd':
				param.degree = to_int(argv[++i]);
				break;
			case 't':
				param.times = to_int(argv[++i]);
				break;
			case 'g':
				param.gamma = to_double(argv[++i]);
				break;
			case 'c':
				param.coef0 = to_double(argv[++i]);
				break;
			case 'e':
				param.eps = to_double(argv[++i]);
				break;
			case 'q':
				print_func = print_null;
				break;
			default:
				// QUELB's own wording is fixed; the model modules name the word.
				if (name_unknown)
					mexPrintf("Error: unknown option %s\n", argv[i]);
				else
					mexPrintf("unknown option\n");
				return 1;
		}
	}

	set_print_string_function(print_func);
	// Kernels are solved in the dual only.
	if (param.solver_type != 0)
		param.kernel_type = 0;
	return 0;
}

int import_problem(const mxArray *prhs[], parameter *param, problem *prob, feature_node **x_space,
                   feature_node **x_space_test)
{
	*prob = problem();
	*x_space = *x_space_test = nullptr;
	// Prints why, releases what this import allocated, and fails.
	auto fail = [&](const char *message) {
		if (message)
			mexPrintf("%s", message);
		release_problem(prob, x_space, x_space_test);
		return -1;
	};

	const mxArray *parameters = prhs[4];
	if (!check_parameters(parameters))
		return -1;
	double pv[3];
	full_values(parameters, 3, pv);
	prob->lambda = pv[0];
	prob->mu = pv[1];
	prob->theta = pv[2];

	int l, nzmax;
	if (!check_set(prhs[0], prhs[1], training_messages, &l, &nzmax))
		return -1;
	prob->l = l;
	prob->n = (int)mxGetM(prhs[1]);
	prob->y = alloc<double>((size_t)l);
	prob->x = alloc<feature_node *>((size_t)l);
	*x_space = alloc<feature_node>((size_t)(nzmax + l));
	if (!prob->y || !prob->x || !*x_space)
		return fail(out_of_memory_reading);
	convert_set(prhs[0], prhs[1], l, prob->y, prob->x, *x_space);

	apply_gamma_default(param, prob->n);
	if (!compute_norms(prob))
		return fail(out_of_memory_reading);

	// The test set is looked at only once the training set is in.
	int l_test, nzmax_test;
	if (!check_set(prhs[2], prhs[3], testing_messages, &l_test, &nzmax_test))
		return fail(nullptr);
	prob->l_test = l_test;
	prob->y_test = alloc<double>((size_t)l_test);
	prob->x_test = alloc<feature_node *>((size_t)l_test);
	*x_space_test = alloc<feature_node>((size_t)(nzmax_test + l_test));
	if (!prob->y_test || !prob->x_test || !*x_space_test)
		return fail(out_of_memory_reading);
	convert_set(prhs[2], prhs[3], l_test, prob->y_test, prob->x_test, *x_space_test);

	return fail_kernel_stage(prob, param) ? fail(nullptr) : 0;
}

int import_rows(parameter *param, problem *prob, int64_t nnz, int64_t nnz_test)
{
	prob->x_norm = prob->Q = prob->Q_test = nullptr;
	if (nnz + prob->l > INT_MAX)
	{
		mexPrintf("%s", training_messages.too_large);
		return -1;
	}
	apply_gamma_default(param, prob->n);
	if (!compute_norms(prob))
	{
		mexPrintf("%s", out_of_memory_reading);
		return -1;
	}
	if (nnz_test + prob->l_test > INT_MAX)
		mexPrintf("%s", testing_messages.too_large);
	else if (!fail_kernel_stage(prob, param))
		return 0;
	free(prob->x_norm);
	prob->x_norm = nullptr;
	return -1;
}

void release_problem(problem *prob, feature_node **x_space, feature_node **x_space_test)
{
	free(prob->y);
	free(prob->x);
	free(prob->y_test);
	free(prob->x_test);
	free(prob->x_norm);
	// Q and Q_test exist only with a kernel; they are null otherwise.
	free(prob->Q);
	free(prob->Q_test);
	free(*x_space);
	free(*x_space_test);
	prob->y = prob->y_test = prob->x_norm = prob->Q = prob->Q_test = nullptr;
	prob->x = prob->x_test = nullptr;
	*x_space = *x_space_test = nullptr;
}

int read_problem_sparse(const mxArray *prhs[])
{
	return import_problem(prhs, &param, &prob, &x_space, &x_space_test);
}

void fake_answer(int nslots, mxArray *plhs[])
{
	empty_results(nslots < NR_RESULTS ? nslots : NR_RESULTS, plhs);
}

int model_matlab(int nslots, mxArray *plhs[], const model *result, const problem &data)
{
	const int l = data.l;
	const int n = data.n;
	const int l_test = data.l_test;
	// acc, pre, pre_value, alpha, beta, w: every result is a column; the
	// arrays a model does not have are 0 by 0.
	const double *source[NR_RESULTS] = {&result->acc, result->pre, result->pre_value,
	                                    result->alpha, result->beta, result->w};
	const int length[NR_RESULTS] = {1, l_test, l_test, l, l, n};

	for (int k = 0; k < nslots && k < NR_RESULTS; k++)
	{
		const bool present = source[k] != nullptr;
		const mwSize rows = present ? (mwSize)length[k] : 0;
		const mwSize cols = present ? 1 : 0;
		mxArray *a = create_matrix(rows, cols);
		if (!a)
			return -1;
		if (present && length[k] > 0)
		{
			double *out = mxGetPr(a);
			for (int i = 0; i < length[k]; i++)
				out[i] = source[k][i];
		}
		plhs[k] = a;
	}
	return 0;
}

#ifndef QUELB_GATEWAY_NO_ENTRY
QUELB_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	// The host always provides the first slot, and one per requested result.
	const int nslots = nlhs < 1 ? 1 : (nlhs > NR_RESULTS ? NR_RESULTS : nlhs);
	try
	{
		run_call(nslots, plhs, nrhs, prhs);
	}
	catch (...)
	{
		release_call();
		try
		{
			refuse(nslots, plhs, "Error: internal failure, the call was abandoned\n");
		}
		catch (...)
		{
		}
	}
}
#endif
