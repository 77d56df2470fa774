// QUELB_predict under an entry point of its own (see model_train_entry.cpp).
#define mexFunction QUELB_predict_mexFunction
#include "QUELB_predict.cpp"
