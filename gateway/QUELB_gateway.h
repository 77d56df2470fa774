// The gateway's own functions and per-call state, visible to the gateway
// tests.  The host sees only mexFunction.
#ifndef QUELB_GATEWAY_H
#define QUELB_GATEWAY_H

#include "mex.h"
#include "QUELB.h"
#include "host_import.h"

// One call's state; everything they point to is released before the call
// returns.
extern parameter param;
extern problem prob;
extern feature_node *x_space;
extern feature_node *x_space_test;
extern model *model_;

// Prints the usage text.
void exit_with_help();

// Resets param to the defaults, reads the option string (sixth input, when
// nrhs is 6) and installs the chosen sink.  Returns 0 when the options were
// accepted, 1 when not; prints only "unknown option" and the Error lines of
// an option string that cannot be read.
int parse_command_line(int nrhs, const mxArray *prhs[]);

// Fills prob, x_space and x_space_test (and, with a kernel, Q and Q_test)
// from the five data inputs: import_problem on the call's state.
int read_problem_sparse(const mxArray *prhs[]);

// Fills the first nslots result slots with 0-by-0 arrays.
void fake_answer(int nslots, mxArray *plhs[]);

// Copies the model into the first nslots result slots (acc, pre, pre_value,
// alpha, beta, w; all columns).  Returns -1 when the host could not create
// an array, else 0.
int model_matlab(int nslots, mxArray *plhs[], const model *result, const problem &data);

#endif
