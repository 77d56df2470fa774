// Fault hooks over the stand-in host's array record and creation gate.
#include "host_faults.h"

#include <new>

#include "host_array.h"

namespace host_faults {

namespace {

long creations_until_failure = -1;
failure chosen = failure::null;

// Counts down to the chosen creation; refuses or throws at it.
bool let_creation_through()
{
	if (creations_until_failure < 0 || creations_until_failure-- != 0)
		return true;
	switch (chosen)
	{
		case failure::bad_alloc:
			throw std::bad_alloc();
		case failure::host_error:
			throw host_error();
		case failure::null:
			break;
	}
	return false;
}

} // namespace

void fake_dims(mxArray *a, size_t m, size_t n)
{
	a->m = m;
	a->n = n;
}

void fake_nzmax(mxArray *a, mwSize nzmax)
{
	a->nzmax = nzmax;
}

void fail_nth_creation(long k, failure how)
{
	creations_until_failure = k;
	chosen = how;
	hoststub::creation_gate = k >= 0 ? let_creation_through : nullptr;
}

} // namespace host_faults
