// Fault hooks of the stand-in host, for tests only: arrays whose reported
// sizes exceed their storage, and array creations that fail the ways real
// hosts fail when memory runs out.
#ifndef QUELB_HOST_FAULTS_H
#define QUELB_HOST_FAULTS_H

#include <stdexcept>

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

// The k-th array creation from now (mxCreateDoubleMatrix or mxCreateSparse;
// 0 = the next one) fails as `how` says; k < 0 turns this off.
void fail_nth_creation(long k, failure how = failure::null);

} // namespace host_faults

#endif
