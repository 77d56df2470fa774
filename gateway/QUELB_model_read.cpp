// QUELB_model_read: reads a model file (model_file.h) into the structure
// QUELB_train returns.
//
//     model = QUELB_model_read('file')
//
// A file that cannot be read, or is no model file, raises an error naming
// the file, the line and the reason (a malformed call or file name, after
// printing why).
#include <cstdlib>

#include "QUELB_file_gateway.h"
#include "host_import.h"
#include "QUELB_model_struct.h"
#include "model_file.h"

namespace {

const char *const usage =
	"Usage: model = QUELB_model_read('file');\n"
	"model : a structure for QUELB_predict and QUELB_model_write\n";

const char *const refused_above = "Error: no model file was read (see the message above)\n";

// Reads the file into slot 0; null when it did, else the error message
// (in message when it is not a constant).
const char *run_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[], char *message)
{
	if (nrhs != 1 || nlhs > 1)
	{
		mexPrintf("%s", usage);
		return refused_above;
	}
	char *name = file_name_argument(prhs[0]);
	if (!name)
		return refused_above;
	kept_model *m = read_model_file(name, message, model_struct_message_size);
	free(name);
	if (!m)
		return message;
	return model_result(m, &plhs[0]);
}

} // namespace

QUELB_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
	static char message[model_struct_message_size];
	const char *error = "Error: internal failure, the call was abandoned\n";
	try
	{
		error = run_call(nlhs, plhs, nrhs, prhs, message);
	}
	catch (...)
	{
	}
	if (error)
		raise_model_error(error);
}
