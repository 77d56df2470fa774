// The host's side of every module's input: the host console as a message
// sink, the option string read from its host array, and the label vectors
// and sparse matrices converted into rows.  The rules (option words,
// counts, messages, the completion of the sets) are the training core's
// (options.h, training_input.h); this is only the reading of host arrays.
#ifndef QUELB_HOST_IMPORT_H
#define QUELB_HOST_IMPORT_H

#include <string>

#include "mex.h"
#include "QUELB.h"
#include "message_sink.h"

// Message sinks: the host console (the text is an argument, never the
// format) and silence (-q).
void print_string_matlab(const char *s);
void print_null(const char *s);

// Both kinds of message to the host console.
extern const message_sink host_console;

// Resets *param to the defaults and reads the option string `options` (a
// character row; null for none) into it; *quiet says whether -q was given.
// Returns 0, or 1 after printing why (with name_unknown an unknown option
// is named, the model modules' wording).  The sink is not installed.
int read_host_options(const mxArray *options, parameter *param, bool *quiet, bool name_unknown);

// The option string `options` (a character row that fits) as text.
// Returns 0, or 1 after printing why.
int read_host_option_text(const mxArray *options, std::string *text);

// Tests the parameter vector and reads lambda, mu, theta into *prob.
// False after printing why.
bool import_parameters(const mxArray *parameters, problem *prob);

// One set, training or testing, checked and converted into rows: *count
// labels (null labels: a zero for each instance) into a new *y, rows into a new *x over a new entry store *space.
// False after printing why; then nothing of it stays allocated.
bool import_set(const mxArray *labels, const mxArray *instances, bool training, int *count, double **y,
                feature_node ***x, feature_node **space);

// Imports the five data inputs into records the caller owns: *prob, with
// its rows in the entry stores *x_space and *x_space_test and, when
// param->kernel_type is not 0, Q and Q_test; completes param->gamma where
// its default applies.  Labels and the parameter vector may be dense or
// sparse (read as the full arrays they stand for).  Returns 0, or -1
// after printing why, with nothing left allocated.  Refuses what it cannot
// read safely: column-less labels, a short or non-double parameter vector,
// sizes of 2^31 or more, and sparse structures a host would never produce.
int import_problem(const mxArray *prhs[], parameter *param, problem *prob, feature_node **x_space,
                   feature_node **x_space_test);

// Releases every array of an import (null ones are skipped) and nulls the
// pointers; the counts stay.
void release_problem(problem *prob, feature_node **x_space, feature_node **x_space_test);

// Whether the first cols columns of a sparse array can be walked safely:
// column starts from 0, non-decreasing, within nzmax; rows below `rows`,
// strictly ascending within each column.  nzmax must be below 2^31.
bool sparse_structure_ok(const mxArray *a, int cols, size_t rows, size_t nzmax);

#endif
