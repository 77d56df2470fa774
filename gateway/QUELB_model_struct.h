// What the model modules (QUELB_train, QUELB_predict, QUELB_model_write,
// QUELB_model_read) share: the kept model as the host sees it, a 1-by-1
// structure of plain numeric fields (documented in QUELB_train.m), the way
// back with every field checked, and the error that ends a failed call.
#ifndef QUELB_MODEL_STRUCT_H
#define QUELB_MODEL_STRUCT_H

#include <cstddef>

#include "mex.h"
#include "kept_model.h"

// A new structure holding the model; null when the host had no memory (the
// arrays made so far are released).
mxArray *model_to_struct(const kept_model *model_);

// The call's one result: the model as a structure in *out, the model freed
// either way.  Null on success, else the message of a host out of memory.
const char *model_result(kept_model *model_, mxArray **out);

// Room for any message of struct_to_model.
const size_t model_struct_message_size = 1024;

// A new kept model from a structure made by model_to_struct (possibly saved
// and loaded by the host, or altered by hand).  Null, with a one-line
// message ending in a newline in `message`, when the argument is no such
// structure: a field missing or of the wrong type or shape, a record that
// fails check_kept_model (model_file.h), or not enough memory.
kept_model *struct_to_model(const mxArray *a, char *message);

// Ends the call with a host error carrying the message (one line, its
// newline and a leading "Error: " dropped: the host names the module).
// The host unwinds through it: call it last, once the call has released
// what it allocated, and outside every try block.  Does not return in a
// host.
void raise_model_error(const char *message);

#endif
