// QUELB_predict: predicts with a model from QUELB_train or QUELB_model_read.
//
//     [predicted_label, decision_value, accuracy, probability] = QUELB_predict(testing_label, testing_instance, model, 'options')
//
// The test data go through QUELB's import (same checks and messages),
// complex data refused; the only option is -q.  Test features beyond the
// model's are zero to it, said in one warning line.  testing_label may be empty when the labels are
// unknown: accuracy is then NaN and no accuracy line is printed.  As with
// QUELB, a refusal prints one line through mexPrintf and returns 0-by-0
// results; nothing of the call stays allocated.  The fourth result, the
// probability of each class (kept_probability.h), needs a model trained
// with -b 1; asking a model without them for it is refused.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "QUELB_model_struct.h"
#include "gateway_common.h"
#include "host_import.h"
#include "kept_probability.h"
#include "thread_count.h"

namespace {

const int NR_RESULTS = 4;

const char *const usage =
	"Usage: [predicted_label, decision_value, accuracy, probability] = QUELB_predict(testing_label, testing_instance, model, 'QUELB_options');\n"
	"testing_label    : a m*1 column vector, or [] when the labels are unknown\n"
	"testing_instance : a d*m sparse matrix, each column is an instance\n"
	"model            : a structure from QUELB_train or QUELB_model_read\n"
	"QUELB_options    : -q quiet mode (no accuracy line)\n"
	"predicted_label  : a m*1 column vector\n"
	"decision_value   : a m*1 column (two classes) or a m*K matrix, one column per class\n"
	"accuracy         : the fraction predicted right (NaN without labels)\n"
	"probability      : a m*K matrix, each class's probability (K classes, ascending), for a model trained with -b 1\n";

// The option string holds nothing but -q words (and spaces); *quiet says
// whether one was there.  Another word is named in the refusal.
bool read_options(const mxArray *options, bool *quiet)
{
	*quiet = false;
	if (!mxIsChar(options) || mxGetM(options) > 1)
		return false;
	const size_t len = mxGetN(options);
	char *text = (char *)malloc(len + 1);
	if (!text)
		return false;
	bool ok = mxGetString(options, text, (mwSize)(len + 1)) == 0;
	for (char *word = strtok(ok ? text : nullptr, " "); ok && word; word = strtok(nullptr, " "))
	{
		ok = strcmp(word, "-q") == 0;
		if (!ok)
			mexPrintf("Error: unknown option %s\n", word);
		*quiet = *quiet || ok;
	}
	free(text);
	return ok;
}

// Everything a call allocates, released with it.
struct call_state
{
	kept_model *m = nullptr;
	problem data = problem();
	feature_node *x_space = nullptr;
	feature_node *x_space_test = nullptr;
	double *predicted = nullptr;
	double *value = nullptr;
	double *probability = nullptr;
	~call_state()
	{
		free_kept_model(m);
		release_problem(&data, &x_space, &x_space_test);
		free(predicted);
		free(value);
		free(probability);
	}
};

// The test set through QUELB's import, zeros in the place of unknown
// labels.
bool import_test_set(const mxArray *labels, const mxArray *instances, call_state *c, bool *have_labels)
{
	// Without test instances the (empty) labels are known, as in QUELB.
	*have_labels = !(mxGetM(labels) == 0 || mxGetN(labels) == 0) || mxGetN(instances) == 0;
	problem &p = c->data;
	return import_set(*have_labels ? labels : nullptr, instances, false, &p.l_test, &p.y_test, &p.x_test,
	                  &c->x_space_test);
}

// The largest feature index stored in the rows, 0 without entries.
int largest_index(const feature_node *const *rows, int l)
{
	int largest = 0;
	for (int i = 0; i < l; i++)
		for (const feature_node *e = rows[i]; e->index != -1; e++)
			largest = e->index > largest ? e->index : largest;
	return largest;
}

bool copy_out(int nslots, mxArray *plhs[], const call_state &c, int l_test, double accuracy)
{
	const int P = c.m->nr_problem, K = c.m->nr_class;
	mxArray *out[NR_RESULTS] = {create_matrix((mwSize)l_test, 1), create_matrix((mwSize)l_test, (mwSize)P),
	                            create_matrix(1, 1), nullptr};
	if (c.probability)
		out[3] = create_matrix((mwSize)l_test, (mwSize)K);
	if (!out[0] || !out[1] || !out[2] || (c.probability && !out[3]))
	{
		for (mxArray *a : out)
			mxDestroyArray(a);
		return false;
	}
	if (l_test > 0)
	{
		memcpy(mxGetPr(out[0]), c.predicted, (size_t)l_test * sizeof(double));
		memcpy(mxGetPr(out[1]), c.value, (size_t)l_test * P * sizeof(double));
		if (c.probability)
			memcpy(mxGetPr(out[3]), c.probability, (size_t)l_test * K * sizeof(double));
	}
	*mxGetPr(out[2]) = accuracy;
	for (int k = 0; k < nslots; k++)
		plhs[k] = out[k];
	return true;
}

void refuse(int nslots, mxArray *plhs[], const char *message)
{
	if (message)
		mexPrintf("%s", message);
	empty_results(nslots, plhs);
}

void run_call(int nlhs, int nslots, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	bool quiet = false;
	if ((nrhs != 3 && nrhs != 4) || nlhs > NR_RESULTS || (nrhs == 4 && !read_options(prhs[3], &quiet)))
	{
		mexPrintf("%s", usage);
		empty_results(nslots, plhs);
		return;
	}
	if (const char *refusal = data_type_refusal(prhs[0], prhs[1]))
		return refuse(nslots, plhs, refusal);
	if (!mxIsSparse(prhs[1]))
		return refuse(nslots, plhs, "Error: instance matrix must be sparse\n");

	call_state c;
	char message[model_struct_message_size];
	c.m = struct_to_model(prhs[2], message);
	if (!c.m)
		return refuse(nslots, plhs, message);
	const bool probability = nlhs >= 4;
	if (probability && !c.m->prob_A)
		return refuse(nslots, plhs,
		              "Error: the model holds no probability estimates (train it with QUELB_train's option -b 1)\n");
	bool have_labels;
	if (!import_test_set(prhs[0], prhs[1], &c, &have_labels))
		return refuse(nslots, plhs, nullptr);

	const int l_test = c.data.l_test;
	// Features the model never saw are zero to it: said once, not refused.
	const int largest = largest_index(c.data.x_test, l_test);
	if (largest > c.m->n)
		mexPrintf("Warning: the test instances hold feature indices up to %d, beyond the %d features the model "
		          "was trained on (to the model those features are zero)\n",
		          largest, c.m->n);
	c.predicted = alloc<double>((size_t)l_test);
	c.value = alloc<double>((size_t)l_test * c.m->nr_problem);
	if (!c.predicted || !c.value ||
	    predict_kept_model(c.m, c.data.x_test, l_test, c.predicted, c.value) != KEPT_OK)
		return refuse(nslots, plhs, "Error: not enough memory to predict\n");
	if (probability)
	{
		c.probability = alloc<double>((size_t)l_test * c.m->nr_class);
		if (!c.probability)
			return refuse(nslots, plhs, "Error: not enough memory to predict\n");
		kept_model_probabilities(c.m, c.value, l_test, c.probability);
	}

	double accuracy = std::numeric_limits<double>::quiet_NaN();
	if (have_labels)
	{
		set_print_string_function(quiet ? print_null : print_string_matlab);
		accuracy = report_accuracy(c.predicted, c.data.y_test, l_test);
	}
	if (!copy_out(nslots, plhs, c, l_test, accuracy))
		refuse(nslots, plhs, out_of_memory_for_results);
}

} // namespace

QUELB_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	const int nslots = nlhs < 1 ? 1 : (nlhs > NR_RESULTS ? NR_RESULTS : nlhs);
	try
	{
		const call_threads threads;  // one count for every stage of the call
		run_call(nlhs, nslots, plhs, nrhs, prhs);
	}
	catch (...)
	{
		try
		{
			refuse(nslots, plhs, "Error: internal failure, the call was abandoned\n");
		}
		catch (...)
		{
		}
	}
}
