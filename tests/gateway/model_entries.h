// The entry points of the model modules as model_*_entry.cpp name them;
// QUELB keeps mexFunction.
#ifndef QUELB_MODEL_ENTRIES_H
#define QUELB_MODEL_ENTRIES_H

#include "mex.h"

extern "C" {
void QUELB_train_mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void QUELB_predict_mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void QUELB_model_write_mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void QUELB_model_read_mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
}

#endif
