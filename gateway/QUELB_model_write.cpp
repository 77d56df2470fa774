// QUELB_model_write: saves a model structure as a model file (model_file.h),
// the text the command-line program reads and writes.
//
//     QUELB_model_write('file', model)
//
// The structure is checked as QUELB_predict checks it; the file is written
// through a temporary renamed over it, so a failure leaves an existing file
// as it was.  A call that writes no file raises an error with the message
// (or, for a malformed call or file name, after printing it).
#include <cstdlib>

#include "QUELB_file_gateway.h"
#include "host_import.h"
#include "QUELB_model_struct.h"
#include "model_file.h"

namespace {

const char *const usage =
	"Usage: QUELB_model_write('file', model);\n"
	"model : a structure from QUELB_train or QUELB_model_read\n";

const char *const refused_above = "Error: no model file was written (see the message above)\n";

// Writes the file; null when it did, else the error message (in message
// when it is not a constant).
const char *run_call(int nlhs, int nrhs, const mxArray *prhs[], char *message)
{
	if (nrhs != 2 || nlhs > 0)
	{
		mexPrintf("%s", usage);
		return refused_above;
	}
	char *name = file_name_argument(prhs[0]);
	if (!name)
		return refused_above;
	kept_model *m = struct_to_model(prhs[1], message);
	const int status = m ? write_model_file(name, m, message, model_struct_message_size) : MODEL_FILE_OK;
	free_kept_model(m);
	free(name);
	return !m || status != MODEL_FILE_OK ? message : nullptr;
}

} // namespace

QUELB_EXPORT void mexFunction(int nlhs, mxArray *[], int nrhs, const mxArray *prhs[])
{
	static char message[model_struct_message_size];
	const char *error = "Error: internal failure, the call was abandoned\n";
	try
	{
		error = run_call(nlhs, nrhs, prhs, message);
	}
	catch (...)
	{
	}
	if (error)
		raise_model_error(error);
}
