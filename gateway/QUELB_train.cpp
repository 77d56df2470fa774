// QUELB_train: trains a model that outlives the call.
//
//     model = QUELB_train(training_label, training_instance, [lambda, mu, theta], 'QUELB_options')
//
// The data conventions, the option string, the checks, the messages and the
// training output are QUELB's (the core's option words and set checks, the
// host import of host_import.h),
// except that complex data are refused and an unknown option is named;
// the labels may be any finite numbers (kept_model.h says how classes are
// formed).  A call that trains no model raises an error: with the message
// itself when this module found the fault, or after the message that the
// option parse or the import printed.  The error is raised last, once
// everything of the call is released, and outside every try block, since
// the host unwinds through it.
#include "QUELB_model_struct.h"
#include "gateway_common.h"
#include "host_import.h"
#include "kept_bias.h"
#include "options.h"
#include "thread_count.h"
#include "training_input.h"

namespace {

const char *const usage =
	"Usage: model = QUELB_train(training_label, training_instance, [lambda, mu, theta], 'QUELB_options');\n"
	"training_label    : a m*1 column vector of finite labels\n"
	"training_instance : a d*m sparse matrix, each column is an instance\n"
	"lambda, mu, theta : parameters\n"
	"QUELB_options     : those of QUELB (-s -k -d -g -c -e -t -q), and\n"
	QUELB_USAGE_KEPT
	"-b 1              : also fit probability estimates (QUELB_predict's fourth result)\n"
	"model             : a structure for QUELB_predict and QUELB_model_write\n";

const char *const refused_above = "Error: no model was trained (see the message above)\n";

// One import of the training set, released with the holder.
struct training_set
{
	problem data = problem();
	feature_node *x_space = nullptr;
	feature_node *x_space_test = nullptr;
	~training_set() { release_problem(&data, &x_space, &x_space_test); }
};

// The parameters and the training set, as QUELB reads them, with the
// norms and without the kernel matrices (the training builds its own).
bool import_training_set(const mxArray *labels, const mxArray *instances, const mxArray *lmt,
                         const parameter &param, training_set *set)
{
	problem &p = set->data;
	if (!import_parameters(lmt, &p) || !import_set(labels, instances, true, &p.l, &p.y, &p.x, &set->x_space))
		return false;
	p.n = (int)mxGetM(instances);
	parameter linear = param;
	linear.kernel_type = 0;
	return complete_training_set(&linear, &p, host_console);
}

// Trains and places the model in slot 0.  Null when it did, else the
// error message.
const char *run_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	if ((nrhs != 3 && nrhs != 4) || nlhs > 1)
	{
		mexPrintf("%s", usage);
		return refused_above;
	}
	if (const char *refusal = data_type_refusal(prhs[0], prhs[1]))
		return refusal;
	if (mxIsComplex(prhs[2]))
		return "Error: parameters must be a real vector [lambda, mu, theta]\n";
	parameter param;
	bool quiet, probability;
	kept_options kept;
	if (read_host_options(nrhs == 4 ? prhs[3] : nullptr, &param, &quiet, true, &kept, &probability) != 0)
	{
		mexPrintf("%s", usage);
		return refused_above;
	}
	set_print_string_function(quiet ? print_null : print_string_matlab);
	if (const char *refusal = kernel_refusal(param))
		return refusal;
	if (!mxIsSparse(prhs[1]))
		return "Error: instance matrix must be sparse\n";

	kept_model *trained = nullptr;
	{
		training_set set;
		if (!import_training_set(prhs[0], prhs[1], prhs[2], param, &set))
			return refused_above;
		const int status = train_kept_model_bias(&set.data, &param, kept.bias, probability, &trained);
		if (status != KEPT_OK)
			return kept_model_message(status);
	}
	return model_result(trained, &plhs[0]);
}

} // namespace

QUELB_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	const char *error = "Error: internal failure, the call was abandoned\n";
	try
	{
		const call_threads threads;  // one count for every stage of the call
		error = run_call(nlhs, plhs, nrhs, prhs);
	}
	catch (...)
	{
	}
	if (error)
		raise_model_error(error);
}
