#include "python_output.h"

#include <pybind11/pybind11.h>

#include "QUELB_kernel.h"

namespace py = pybind11;

namespace {

// Called with the interpreter lock released (training runs without it):
// takes the lock for the write.  A failing write is ignored, as the core's
// own standard-output sink ignores one; but KeyboardInterrupt (a signal
// handler that ran during the write) and the like, which are not errors of
// the write, stop the training.
void write_to_python_stdout(const char *text)
{
	py::gil_scoped_acquire gil;
	try
	{
		py::object out = py::module_::import("sys").attr("stdout");
		if (!out.is_none())
		{
			out.attr("write")(py::str(text));
			out.attr("flush")();
		}
	}
	catch (py::error_already_set &e)
	{
		if (!e.matches(PyExc_Exception))
			throw;
	}
	catch (...)
	{
	}
}

void drop(const char *) {}

} // namespace

message_scope::message_scope(bool verbose) : previous(QUELB_print_string)
{
	set_print_string_function(verbose ? &write_to_python_stdout : &drop);
}

message_scope::~message_scope()
{
	set_print_string_function(previous);
}
