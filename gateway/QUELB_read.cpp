// QUELB_read: reads a data file of lines "label index:value ..." into a
// label column and a d-by-m sparse matrix with one instance per column,
// the form QUELB takes.
//
//     [label, instance] = QUELB_read('file')
//
// Like QUELB, a refusal prints one line through mexPrintf (the usage text
// for a malformed call) and returns 0-by-0 results; nothing of the call
// stays allocated and no C++ exception leaves mexFunction.
#include <cstdlib>

#include "QUELB_file_gateway.h"
#include "sparse_text.h"
#include "thread_count.h"

namespace {

const int NR_RESULTS = 2;

const char *const usage =
	"Usage: [label, instance] = QUELB_read('file');\n"
	"reads a file of lines \"label index:value ...\" (1-based ascending indices):\n"
	"label    : a m*1 column vector\n"
	"instance : a d*m sparse matrix, each column is an instance\n";

// What one call holds until it returns.
struct read_call
{
	char *name = nullptr;
	sparse_text_data data;

	read_call() { init_sparse_text_data(&data); }
	~read_call()
	{
		free(name);
		free_sparse_text_data(&data);
	}
	read_call(const read_call &) = delete;
	read_call &operator=(const read_call &) = delete;
};

// Copies the data into new host arrays: the labels into slot 1 and, when
// a second result is asked for, the matrix into slot 2.  The slots are
// filled only once every array exists; false when the host had no memory
// (the arrays made so far are the host's to discard).
bool copy_out(const sparse_text_data &data, int nslots, mxArray *plhs[])
{
	mxArray *instance = nullptr;
	if (nslots > 1)
	{
		instance = create_sparse((mwSize)data.d, (mwSize)data.m, (mwSize)data.nnz);
		if (!instance)
			return false;
		mwIndex *jc = mxGetJc(instance);
		mwIndex *ir = mxGetIr(instance);
		double *pr = mxGetPr(instance);
		for (int64_t c = 0; c <= data.m; c++)
			jc[c] = (mwIndex)data.jc[c];
		for (int64_t k = 0; k < data.nnz; k++)
		{
			ir[k] = (mwIndex)data.ir[k];
			pr[k] = data.pr[k];
		}
	}
	mxArray *label = create_matrix((mwSize)data.m, 1);
	if (!label)
		return false;
	double *y = mxGetPr(label);
	for (int64_t i = 0; i < data.m; i++)
		y[i] = data.labels[i];

	plhs[0] = label;
	if (instance)
		plhs[1] = instance;
	return true;
}

void run_call(int nlhs, int nslots, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	if (nrhs != 1 || nlhs > NR_RESULTS)
	{
		mexPrintf("%s", usage);
		empty_results(nslots, plhs);
		return;
	}
	read_call call;
	call.name = file_name_argument(prhs[0]);
	if (!call.name)
	{
		empty_results(nslots, plhs);
		return;
	}
	char message[sparse_text_message_size];
	if (read_sparse_text(call.name, &call.data, message, sizeof message) != sparse_text_ok)
	{
		mexPrintf("%s\n", message);
		empty_results(nslots, plhs);
		return;
	}
	if (!copy_out(call.data, nslots, plhs))
	{
		mexPrintf("%s", out_of_memory_for_results);
		empty_results(nslots, plhs);
	}
}

} // namespace

QUELB_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	// The host always provides the first slot, and one per requested result;
	// a malformed call fills all of them, so that the host sees no gap.
	const int nslots = nlhs < 1 ? 1 : nlhs;
	try
	{
		const call_threads threads;  // one count for every stage of the call
		run_call(nlhs, nslots, plhs, nrhs, prhs);
	}
	catch (...)
	{
		try
		{
			mexPrintf("Error: internal failure, the call was abandoned\n");
			empty_results(nslots, plhs);
		}
		catch (...)
		{
		}
	}
}
