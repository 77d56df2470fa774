// The checks and the completion of a training set and a test set that a
// front end has as rows: the counts a set may have, the messages of its
// refusals, the gamma default, the training rows' squared norms and, with
// a kernel, the kernel matrices.  Every front end (the module's host
// import, the program, Python) goes through these, so a set is refused or
// completed in the same words everywhere.
#ifndef QUELB_TRAINING_INPUT_H
#define QUELB_TRAINING_INPUT_H

#include <cstddef>
#include <cstdint>

#include "QUELB.h"
#include "message_sink.h"

// The refusals of one data set, training or testing.
struct set_messages
{
	const char *labels_without_column;
	const char *too_large;
	const char *count_mismatch;
	const char *bad_structure;
	const char *bad_label_structure;
};

extern const set_messages training_messages;
extern const set_messages testing_messages;

extern const char *const out_of_memory_reading;

// What a front end knows of a set before reading its values: the label
// array's rows and columns (and capacity, when it is stored sparse), the
// instance count and feature count, and the capacity of the instances'
// entry store.
struct set_shape
{
	uint64_t label_rows;
	uint64_t label_columns;
	bool sparse_labels;
	uint64_t label_capacity;
	uint64_t instances;
	uint64_t features;
	uint64_t capacity;
};

// Checks the counts of a set: labels that have a column, counts and
// capacities below 2^31 (capacity plus instances too), as many labels as
// instances.  False after the error sink got the set's message.
bool check_set_shape(const set_shape &shape, const set_messages &msg, const message_sink &sink);

// After the training rows are in: the gamma default and x_norm.  False
// after the error sink got why (then x_norm is null).
bool complete_training_set(parameter *param, problem *prob, const message_sink &sink);

// After the test rows are in, with a kernel: Q and Q_test.  False after
// the error sink got why (then nothing of them stays allocated).
bool run_kernel_stage(problem *prob, const parameter *param, const message_sink &sink);

// The whole completion for a front end that holds both sets as rows
// already (the program): prob's counts, labels and rows are its own,
// nnz and nnz_test the stored entries of the two sets.  The refusal of
// sets of 2^31 or more rows and entries, complete_training_set and
// run_kernel_stage.  False after the error sink got why, with x_norm, Q
// and Q_test null.
bool complete_rows(parameter *param, problem *prob, int64_t nnz, int64_t nnz_test,
                   const message_sink &sink);

// Releases x_norm, Q and Q_test (null ones are skipped) and nulls them.
void release_derived(problem *prob);

#endif
