// QUELB_model_read under an entry point of its own (see model_train_entry.cpp).
#define mexFunction QUELB_model_read_mexFunction
#include "QUELB_model_read.cpp"
