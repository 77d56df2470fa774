// QUELB_train under an entry point of its own, so that one test program
// can run it beside QUELB and QUELB_predict.
#define mexFunction QUELB_train_mexFunction
#include "QUELB_train.cpp"
