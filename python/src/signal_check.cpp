#include "signal_check.h"

#include <pybind11/pybind11.h>

#include <chrono>

namespace py = pybind11;

namespace {

using clock_type = std::chrono::steady_clock;

// The training calls the check far more often than a person notices a
// delay: the lock, which another thread may hold for a while, is taken
// only this often.
const clock_type::duration interval = std::chrono::milliseconds(100);

thread_local clock_type::time_point next_check;

// Called with the interpreter lock released (training runs without it).
void check_signals()
{
	const clock_type::time_point now = clock_type::now();
	if (now < next_check)
		return;
	next_check = now + interval;
	py::gil_scoped_acquire gil;
	if (PyErr_CheckSignals() != 0)
		throw py::error_already_set();
}

bool on_main_thread()
{
	py::module_ threading = py::module_::import("threading");
	return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

} // namespace

signal_scope::signal_scope()
    : previous(set_training_check(on_main_thread() ? &check_signals : nullptr))
{
}

signal_scope::~signal_scope()
{
	set_training_check(previous);
}
