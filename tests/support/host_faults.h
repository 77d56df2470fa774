// Fault hooks of the stand-in host, for tests only: arrays whose reported
// sizes exceed their storage, array creations that fail the ways real
// hosts fail when memory runs out, and a console that fails for no reason
// the modules know.
#ifndef QUELB_HOST_FAULTS_H
#define QUELB_HOST_FAULTS_H

#include <stdexcept>
#include <string>

#include "mex.h"

namespace host_faults {

// Make mxGetM/mxGetN (or mxGetNzmax) report sizes beyond the real storage,
// standing in for arrays too large to build.  Only refusals may follow:
// reading data beyond the storage is an error the sanitizers report.
void fake_dims(mxArray *a, size_t m, size_t n);
void fake_nzmax(mxArray *a, mwSize nzmax);

// How a host shows that it could not create an array: a null result, a
// std::bad_alloc, or an exception of its own (Octave raises its error
// exception, a std::exception, naming the bytes it failed to allocate).
enum class failure
{
	null,
	bad_alloc,
	host_error
};

// The exception thrown for failure::host_error.
struct host_error : std::runtime_error
{
	host_error() : std::runtime_error("failed to allocate memory") {}
};

// The exception thrown by fail_nth_print: a failure that says nothing of
// memory, one the modules cannot know.
struct unknown_failure : std::logic_error
{
	unknown_failure() : std::logic_error("unknown failure") {}
};

// The k-th mexPrintf from now (0 = the next one) throws unknown_failure;
// k < 0 turns this off.  While it is on, the texts printed (all but the
// failing one) are kept for printed() instead of the stand-in's console.
void fail_nth_print(long k);
std::string printed();

// The k-th array creation from now (mxCreateDoubleMatrix or mxCreateSparse;
// 0 = the next one) fails as `how` says; k < 0 turns this off.
void fail_nth_creation(long k, failure how = failure::null);

} // namespace host_faults

#endif
