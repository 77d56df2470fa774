// QUELB_train: trains a model that outlives the call.
//
//     model = QUELB_train(training_label, training_instance, [lambda, mu, theta], 'QUELB_options')
//
// The data conventions, the option string, the checks, the messages and the
// training output are QUELB's (its option parse and import are built in);
// the labels may be any finite numbers (kept_model.h says how classes are
// formed).  A call that trains no model raises an error: with the message
// itself when this module found the fault, or after the message that the
// option parse or the import printed.  The error is raised last, once
// everything of the call is released, and outside every try block, since
// the host unwinds through it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QUELB_gateway.h"
#include "QUELB_model_struct.h"

namespace {

const char *const usage =
	"Usage: model = QUELB_train(training_label, training_instance, [lambda, mu, theta], 'QUELB_options');\n"
	"training_label    : a m*1 column vector of finite labels (two or more classes)\n"
	"training_instance : a d*m sparse matrix, each column is an instance\n"
	"lambda, mu, theta : parameters\n"
	"QUELB_options     : those of QUELB (-s -k -d -g -c -e -t -q)\n"
	"model             : a structure for QUELB_predict and QUELB_model_write\n";

const char *const refused_above = "QUELB_train: no model was trained (see the message above)";

// The error text of a failed call; static, since mexErrMsgTxt does not
// return and nothing of the call may outlive it.
char error_text[512];

void set_error(const char *message)
{
	snprintf(error_text, sizeof error_text, "%s", message);
	const size_t len = strlen(error_text);
	if (len > 0 && error_text[len - 1] == '\n')
		error_text[len - 1] = '\0';
}

void release_data()
{
	free(prob.y);
	free(prob.x);
	free(prob.y_test);
	free(prob.x_test);
	free(prob.x_norm);
	free(prob.Q);
	free(prob.Q_test);
	free(x_space);
	free(x_space_test);
	prob = problem();
	x_space = x_space_test = nullptr;
}

// Imports the training set through QUELB's import, with an empty test set
// and with the kernel matrices left to the training (the kernel type is
// restored afterwards).
bool import_training_set(const mxArray *labels, const mxArray *instances, const mxArray *lmt)
{
	mxArray *no_labels = mxCreateDoubleMatrix(0, 1, mxREAL);
	mxArray *no_instances = mxCreateSparse((mwSize)mxGetM(instances), 0, 0, mxREAL);
	if (!no_labels || !no_instances)
	{
		mxDestroyArray(no_labels);
		mxDestroyArray(no_instances);
		set_error("Error: not enough memory to read the data\n");
		return false;
	}
	const mxArray *inputs[5] = {labels, instances, no_labels, no_instances, lmt};
	const int kernel_type = param.kernel_type;
	param.kernel_type = 0;
	const int status = read_problem_sparse(inputs);
	param.kernel_type = kernel_type;
	mxDestroyArray(no_labels);
	mxDestroyArray(no_instances);
	if (status != 0)
		set_error(refused_above);
	return status == 0;
}

// Trains and places the model in slot 1; false (with error_text set) when
// no model came of the call.
bool run_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	if ((nrhs != 3 && nrhs != 4) || nlhs > 1)
	{
		mexPrintf("%s", usage);
		set_error(refused_above);
		return false;
	}
	if (!mxIsDouble(prhs[0]) || !mxIsDouble(prhs[1]))
	{
		set_error("Error: label vector and instance matrix must be double\n");
		return false;
	}
	// The option parse reads the sixth input of QUELB's layout.
	const mxArray *layout[6] = {prhs[0], prhs[1], nullptr, nullptr, prhs[2], nrhs == 4 ? prhs[3] : nullptr};
	if (parse_command_line(nrhs == 4 ? 6 : 5, layout) != 0)
	{
		mexPrintf("%s", usage);
		set_error(refused_above);
		return false;
	}
	if (param.kernel_type < 0 || param.kernel_type > 3)
	{
		set_error("Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n");
		return false;
	}
	if (!mxIsSparse(prhs[1]))
	{
		set_error("Error: instance matrix must be sparse\n");
		return false;
	}
	if (!import_training_set(prhs[0], prhs[1], prhs[2]))
		return false;

	kept_model *trained = nullptr;
	const int status = train_kept_model(&prob, &param, &trained);
	release_data();
	if (status != KEPT_OK)
	{
		set_error(kept_model_message(status));
		return false;
	}
	mxArray *s = model_to_struct(trained);
	free_kept_model(trained);
	if (!s)
	{
		set_error("Error: not enough memory for the results\n");
		return false;
	}
	plhs[0] = s;
	return true;
}

} // namespace

QUELB_MODEL_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	bool done = false;
	try
	{
		done = run_call(nlhs, plhs, nrhs, prhs);
	}
	catch (...)
	{
		release_data();
		set_error("Error: internal failure, the call was abandoned\n");
	}
	if (!done)
		mexErrMsgTxt(error_text);
}
