// The stand-in host as its users see it: building input arrays, calling
// the module's mexFunction the way a host does, and reading the console.
// The command-line program, the benchmarks and the tests run the modules
// through it; the fault hooks only tests need are in tests/support.
//
// A call provides max(nlhs, 1) result slots, exactly as many as that (so a
// write beyond them is a heap overflow the sanitizers see), and afterwards
// destroys every array the module created but did not place in a slot, as
// real hosts do with a call's temporaries.
#ifndef QUELB_HOSTSTUB_H
#define QUELB_HOSTSTUB_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"

namespace hoststub {

// What the stand-in's mexErrMsgTxt throws; call() catches it.
struct host_error : std::runtime_error
{
	using std::runtime_error::runtime_error;
};

struct array_deleter
{
	void operator()(mxArray *a) const;
};
typedef std::unique_ptr<mxArray, array_deleter> array;

// Dense m-by-n double array; values in column order, missing ones are 0.
array dense(mwSize m, mwSize n, const std::vector<double> &values = {});
// Dense single-precision array.
array single(mwSize m, mwSize n, const std::vector<float> &values = {});
// A 1-by-N character row.
array chars(const std::string &row);
// An m-by-n character array, characters in column order.
array char_matrix(mwSize m, mwSize n, const std::string &column_order);

// Sparse m-by-n double array stored exactly as given: jc must hold n + 1
// entries and ir, pr nzmax entries each (nzmax < 0: ir.size()).  Nothing
// checks that the structure is consistent; the storage always is.  The
// vectors are taken over (pass them with std::move to save a copy).
array sparse(mwSize m, mwSize n, std::vector<mwIndex> jc, std::vector<mwIndex> ir,
             std::vector<double> pr, mwSize nzmax = -1);
// Sparse copy of a dense column-order matrix, as a host stores it.
array sparse_from_dense(mwSize m, mwSize n, const std::vector<double> &values);
// A complex copy of a dense or sparse double array: its real parts, and
// imaginary parts beside each stored value (missing ones are 0, and a
// part of 0 still makes the array complex, as in a host).
array complex_copy(const mxArray *real, const std::vector<double> &imaginary);

// Everything printed with mexPrintf since the last clear.
std::string console();
void clear_console();

// Live console: while a hook is set, mexPrintf hands it each formatted text
// with the format it came from, and console() no longer collects them.
// Null restores the captured console.
typedef void (*console_hook)(const char *format, const char *text);
void set_console_hook(console_hook hook);

// Arrays in existence (inputs, results and temporaries).
long live_arrays();

// The result slots of one call; owns the arrays placed in them.  A call
// that ended with mexErrMsgTxt leaves every slot empty and its text in
// error.
struct results
{
	std::vector<array> slots;
	bool failed = false;
	std::string error;
	size_t size() const { return slots.size(); }
	const mxArray *operator[](size_t k) const { return slots[k].get(); }
};

// Calls mexFunction with nlhs requested results and the given inputs.
results call(int nlhs, const std::vector<const mxArray *> &inputs);

// The same for another entry point: tests that run several modules in one
// program build their entry points under names of their own.
typedef void (*entry_point)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
results call(entry_point entry, int nlhs, const std::vector<const mxArray *> &inputs);

} // namespace hoststub

#endif
