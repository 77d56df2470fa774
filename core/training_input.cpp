// The checks and the completion of the two sets (training_input.h).
#include "training_input.h"

#include <climits>
#include <cstdlib>

#include "alloc.h"
#include "kernel_memory.h"

// Turns away sets whose counts do not fit an int, then derives from accepted rows the squared
// norms and, with a kernel, the kernel matrices. Each refusal sends one message to the error sink
// and returns false. complete_rows chains the steps: norms and gamma default first, then the
// kernel stage, which takes the parameters as const. The derived arrays belong to the problem
// until release_derived frees them.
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

const char *const out_of_memory_reading = "Error: not enough memory to read the data\n";

namespace {

bool fits_int(uint64_t v)
{
	return v <= (uint64_t)INT_MAX;
}

bool refuse(const char *message, const message_sink &sink)
{
	sink.error(message);
	return false;
}

} // namespace

bool check_set_shape(const set_shape &s, const set_messages &msg, const message_sink &sink)
{
	// An empty label array of 0 by 0 passes here; 5 rows with 0 columns do not.
	if (s.label_rows > 0 && s.label_columns == 0)
		return refuse(msg.labels_without_column, sink);
	if (!fits_int(s.label_rows) || !fits_int(s.instances) || !fits_int(s.features) || !fits_int(s.capacity) ||
	    (s.sparse_labels && !fits_int(s.label_capacity)))
		return refuse(msg.too_large, sink);
	// The range check above has to come first, or these casts could make two different counts look
	// equal.
	if ((int)s.instances != (int)s.label_rows)
		return refuse(msg.count_mismatch, sink);
	// Both terms are at most INT_MAX by now, so the 64-bit sum cannot wrap. A capacity of
	// 2147483647 passes with 0 rows and is refused with 1.
	if (s.capacity + s.label_rows > (uint64_t)INT_MAX)
		return refuse(msg.too_large, sink);
	return true;
}

bool complete_training_set(parameter *param, problem *prob, const message_sink &sink)
{
	apply_gamma_default(param, prob->n);
	prob->x_norm = alloc_doubles((size_t)prob->l);
	if (!prob->x_norm)
		return refuse(out_of_memory_reading, sink);
	for (int i = 0; i < prob->l; i++)
		prob->x_norm[i] = dot(prob->x[i], prob->x[i]);
	return true;
}

bool run_kernel_stage(problem *prob, const parameter *param, const message_sink &sink)
{
	if (param->kernel_type == 0)
		return true;
	const int status = build_kernel_matrices(prob, param);
	if (status == KERNEL_NO_MEMORY)
		return refuse("Error: not enough memory for the kernel matrices\n", sink);
	if (status == KERNEL_OVER_BUDGET)
		return refuse(kernel_budget_refusal(prob->l).c_str(), sink);
	if (status != KERNEL_OK)
		return refuse("Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n", sink);
	return true;
}

bool complete_rows(parameter *param, problem *prob, int64_t nnz, int64_t nnz_test, const message_sink &sink)
{
	// Nulled before the first return, so a refusal never leaves the caller stale pointers to free.
	prob->x_norm = prob->Q = prob->Q_test = nullptr;
	if (nnz + prob->l > INT_MAX)
		return refuse(training_messages.too_large, sink);
	if (!complete_training_set(param, prob, sink))
		return false;
	// x_norm is already allocated here, so this refusal falls through to the release below instead
	// of returning at once.
	if (nnz_test + prob->l_test > INT_MAX)
		sink.error(testing_messages.too_large);
	else if (run_kernel_stage(prob, param, sink))
		return true;
	release_derived(prob);
	return false;
}

void release_derived(problem *prob)
{
	free(prob->x_norm);
	free(prob->Q);
	free(prob->Q_test);
	// With the pointers null, a second release does nothing, since free ignores null.
	prob->x_norm = prob->Q = prob->Q_test = nullptr;
}
