// The gateway's own functions and per-call state, visible to the gateway
// tests.  The host sees only mexFunction.
#ifndef QUELB_GATEWAY_H
#define QUELB_GATEWAY_H

#include <cstdint>

#include "mex.h"
#include "QUELB.h"

// One call's state; everything they point to is released before the call
// returns.
extern parameter param;
extern problem prob;
extern feature_node *x_space;
extern feature_node *x_space_test;
extern model *model_;

// Message sinks: the host console (the text is an argument, never the
// format) and silence (-q).
void print_string_matlab(const char *s);
void print_null(const char *s);

// Prints the usage text.
void exit_with_help();

// Resets param to the defaults, reads the option string (sixth input, when
// nrhs is 6) and installs the chosen sink.  Returns 0 when the options were
// accepted, 1 when not; prints only "unknown option" and the Error lines of
// an option string that cannot be read.
int parse_command_line(int nrhs, const mxArray *prhs[]);

// The same parse; with name_unknown, an unknown option is refused with
// "Error: unknown option <word>" (the model modules' wording).
int parse_options(int nrhs, const mxArray *prhs[], bool name_unknown);

// Fills prob, x_space and x_space_test (and, with a kernel, Q and Q_test)
// from the five data inputs: import_problem on the call's state.
int read_problem_sparse(const mxArray *prhs[]);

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

// The rest of an import for a caller that holds both sets as rows already
// (the program, which reads its files straight into them): prob's counts,
// labels and rows are the caller's, nnz and nnz_test the stored entries of
// the two sets.  The module's refusal of a set of 2^31 or more rows and
// entries, the gamma default, the training rows' squared norms (x_norm)
// and, with a kernel, Q and Q_test, as import_problem makes them.  Returns
// 0, or -1 after printing why, with x_norm, Q and Q_test null.
int import_rows(parameter *param, problem *prob, int64_t nnz, int64_t nnz_test);

// Releases every array of an import (null ones are skipped) and nulls the
// pointers; the counts stay.
void release_problem(problem *prob, feature_node **x_space, feature_node **x_space_test);

// Whether the first cols columns of a sparse array can be walked safely:
// column starts from 0, non-decreasing, within nzmax; rows below `rows`,
// strictly ascending within each column.  nzmax must be below 2^31.
bool sparse_structure_ok(const mxArray *a, int cols, size_t rows, size_t nzmax);

// Fills the first nslots result slots with 0-by-0 arrays.
void fake_answer(int nslots, mxArray *plhs[]);

// Copies the model into the first nslots result slots (acc, pre, pre_value,
// alpha, beta, w; all columns).  Returns -1 when the host could not create
// an array, else 0.
int model_matlab(int nslots, mxArray *plhs[], const model *result, const problem &data);

#endif
