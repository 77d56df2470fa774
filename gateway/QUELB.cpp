// Host gateway of QUELB: the entry point the host calls, the printing of
// the usage text and the results.  The option words, the checks of the
// two sets and their completion are the training core's (options.h,
// training_input.h); the host arrays are read by host_import.h.
//
// Every refusal prints one line through mexPrintf and returns six 0-by-0
// results; every path releases what the call allocated; no C++ exception
// leaves mexFunction.
#include <cstdlib>

#include "QUELB_gateway.h"
#include "gateway_common.h"
#include "options.h"
#include "thread_count.h"

parameter param;
problem prob;
feature_node *x_space;
feature_node *x_space_test;
model *model_;

namespace {

const int NR_RESULTS = 6;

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
	if (const char *refusal = kernel_refusal(param))
	{
		refuse(nslots, plhs, refusal);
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

} // namespace

// The usage text reaches the host as the format of one print: it holds no
// conversion.
void exit_with_help()
{
	mexPrintf(QUELB_USAGE_TEXT);
}

int parse_command_line(int nrhs, const mxArray *prhs[])
{
	bool quiet;
	if (read_host_options(nrhs == 6 ? prhs[5] : nullptr, &param, &quiet, false) != 0)
		return 1;
	set_print_string_function(quiet ? print_null : print_string_matlab);
	return 0;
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

QUELB_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	// The host always provides the first slot, and one per requested result.
	const int nslots = nlhs < 1 ? 1 : (nlhs > NR_RESULTS ? NR_RESULTS : nlhs);
	try
	{
		const call_threads threads;  // one count for every stage of the call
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
