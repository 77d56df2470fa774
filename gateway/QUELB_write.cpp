// QUELB_write: writes a label vector and a d-by-m sparse matrix (one
// instance per column, as QUELB takes them) to a data file of lines
// "label index:value ...", numbers in the shortest form that reads back
// to the same double.
//
//     QUELB_write('file', label, instance)
//     count = QUELB_write('file', label, instance)
//
// With one result it returns the number of instances written.  Like QUELB,
// a refusal prints one line through mexPrintf (the usage text for a
// malformed call) and returns a 0-by-0 result when one is asked for; no
// file is left behind by a failed write, nothing of the call stays
// allocated and no C++ exception leaves mexFunction.
#include <cstdlib>

#include "QUELB_file_gateway.h"
#include "sparse_text.h"

namespace {

const char *const usage =
	"Usage: QUELB_write('file', label, instance);\n"
	"writes one line \"label index:value ...\" per instance:\n"
	"label    : a m*1 column vector\n"
	"instance : a d*m sparse matrix, each column is an instance\n";

// Tests the label vector and the instance matrix; prints why and returns
// false when they cannot be written.
bool check_data(const mxArray *label, const mxArray *instance)
{
	if (const char *refusal = data_type_refusal(label, instance))
	{
		mexPrintf("%s", refusal);
		return false;
	}
	if (mxIsSparse(label) || (mxGetM(label) > 1 && mxGetN(label) > 1))
	{
		mexPrintf("Error: label vector must be a full (not sparse) vector\n");
		return false;
	}
	if (!mxIsSparse(instance))
	{
		mexPrintf("Error: instance matrix must be sparse\n");
		return false;
	}
	const size_t max = (size_t)sparse_text_max_count;
	if (mxGetM(instance) > max || mxGetN(instance) > max)
	{
		mexPrintf("Error: instance matrix too large: at most 2^31 - 1 rows and columns\n");
		return false;
	}
	const size_t labels = mxGetM(label) * mxGetN(label);
	if (labels != mxGetN(instance))
	{
		mexPrintf("Error: %llu labels do not match the %llu instances (columns of the instance matrix)\n",
		          (unsigned long long)labels, (unsigned long long)mxGetN(instance));
		return false;
	}
	return true;
}

// The file name, released however the call ends.
struct name_holder
{
	char *name;
	explicit name_holder(char *n) : name(n) {}
	~name_holder() { free(name); }
	name_holder(const name_holder &) = delete;
	name_holder &operator=(const name_holder &) = delete;
};

void run_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	if (nrhs != 3 || nlhs > 1)
	{
		mexPrintf("%s", usage);
		empty_results(nlhs, plhs);
		return;
	}
	name_holder file(file_name_argument(prhs[0]));
	const mxArray *label = prhs[1];
	const mxArray *instance = prhs[2];
	if (!file.name || !check_data(label, instance))
	{
		empty_results(nlhs, plhs);
		return;
	}
	char message[sparse_text_message_size];
	if (write_sparse_text(file.name, mxGetPr(label), mxGetJc(instance), mxGetIr(instance),
	                      mxGetPr(instance), (int64_t)mxGetM(instance), (int64_t)mxGetN(instance),
	                      message, sizeof message) != sparse_text_ok)
	{
		mexPrintf("%s\n", message);
		empty_results(nlhs, plhs);
		return;
	}
	if (nlhs == 1)
	{
		mxArray *count = create_matrix(1, 1);
		if (!count)
		{
			mexPrintf("Error: not enough memory for the results (the file was written)\n");
			return;
		}
		*mxGetPr(count) = (double)mxGetN(instance);
		plhs[0] = count;
	}
}

} // namespace

QUELB_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	// Nothing is returned unless asked for (the host provides a slot when
	// nlhs is 0, but filling it would set `ans`).
	try
	{
		run_call(nlhs, plhs, nrhs, prhs);
	}
	catch (...)
	{
		try
		{
			mexPrintf("Error: internal failure, the call was abandoned\n");
			empty_results(nlhs, plhs);
		}
		catch (...)
		{
		}
	}
}
