// QUELB_model_write under an entry point of its own (see model_train_entry.cpp).
#define mexFunction QUELB_model_write_mexFunction
#include "QUELB_model_write.cpp"
