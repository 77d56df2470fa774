// QUELB_train: trains a model that outlives the call.
//
//     model = QUELB_train(training_label, training_instance, [lambda, mu, theta], 'QUELB_options')
//     model = QUELB_train(..., 'QUELB_options', instance_weights)
//
// The data conventions, the option string, the checks, the messages and the
// training output are QUELB's (the core's option words and set checks, the
// host import of host_import.h),
// except that complex data are refused and an unknown option is named;
// the labels may be any finite numbers (kept_model.h says how classes are
// formed), and the options take class weights -wLABEL weight, which with
// the optional instance weights weigh the instances (instance_weights.h).  A call that trains no model raises an error: with the message
// itself when this module found the fault, or after the message that the
// option parse or the import printed.  The error is raised last, once
// everything of the call is released, and outside every try block, since
// the host unwinds through it.
#include "QUELB_model_struct.h"
#include "gateway_common.h"
#include "host_import.h"
#include "instance_weights.h"
#include "kept_bias.h"
#include "options.h"
#include "probability_option.h"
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
	"-wLABEL weight    : multiply the loss of class LABEL by weight (repeatable)\n"
	"model             : a structure for QUELB_predict and QUELB_model_write\n"
	"Weights: model = QUELB_train(..., 'QUELB_options', instance_weights);\n"
	"instance_weights  : a m*1 vector of finite weights >= 0 ([] for none)\n";

const char *const refused_above = "Error: no model was trained (see the message above)\n";

// The text of a refusal built in the call, raised once the call is done.
std::string refusal_text;

const char *refusal(const std::string &line)
{
	refusal_text = line + "\n";
	return refusal_text.c_str();
}

// The instance weights argument: a real, full double vector, or empty for
// none (*weights null).  Its length is checked against the training set.
const char *read_instance_weights(const mxArray *a, const double **weights, size_t *count)
{
	*weights = nullptr;
	*count = 0;
	if (mxGetM(a) == 0 || mxGetN(a) == 0)
		return nullptr;
	if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || (mxGetM(a) != 1 && mxGetN(a) != 1))
		return "Error: instance weights must be a real, full vector of doubles\n";
	*weights = mxGetPr(a);
	*count = mxGetM(a) * mxGetN(a);
	return nullptr;
}

// The weights of the training set's instances (class and instance weights
// together) into *c, and the problem's pointer to them; null when they
// are fine, else the refusal.
const char *weigh_instances(problem *p, const std::vector<class_weight> &classes, const double *own, size_t count,
                            std::vector<double> *c)
{
	if (own)
	{
		const std::string wrong = instance_weight_refusal(own, count, p->l);
		if (!wrong.empty())
			return refusal(wrong);
	}
	*c = combine_weights(p->y, p->l, classes, own, host_console);
	if (!c->empty())
		p->weights = c->data();
	return nullptr;
}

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
	if (nrhs < 3 || nrhs > 5 || nlhs > 1)
	{
		mexPrintf("%s", usage);
		return refused_above;
	}
	if (const char *refusal = data_type_refusal(prhs[0], prhs[1]))
		return refusal;
	if (mxIsComplex(prhs[2]))
		return "Error: parameters must be a real vector [lambda, mu, theta]\n";
	const double *own_weights = nullptr;
	size_t own_count = 0;
	if (nrhs == 5)
		if (const char *wrong = read_instance_weights(prhs[4], &own_weights, &own_count))
			return wrong;
	parameter param;
	bool quiet, probability = false;
	kept_options kept;
	std::string text, rest;
	std::vector<class_weight> classes;
	if (nrhs >= 4 && read_host_option_text(prhs[3], &text) != 0)
	{
		mexPrintf("%s", usage);
		return refused_above;
	}
	const std::string wrong_weight = take_class_weights(text, &rest, &classes);
	if (!wrong_weight.empty())
		return refusal(wrong_weight);
	std::vector<char> words(rest.begin(), rest.end());
	words.push_back('\0');
	if (!take_probability_word(words.data(), &probability, host_console) ||
	    parse_option_text(words.data(), &param, &quiet, true, host_console, &kept) != 0)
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
		std::vector<double> weights;
		if (const char *wrong = weigh_instances(&set.data, classes, own_weights, own_count, &weights))
			return wrong;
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
