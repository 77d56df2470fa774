// Fault hooks over the stand-in host's array record, creation gate and
// console hook.
#include "host_faults.h"

#include <new>

#include "host_array.h"
#include "hoststub.h"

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

long prints_until_failure = -1;
std::string printed_text;

void print_or_fail(const char *, const char *text)
{
	if (prints_until_failure >= 0 && prints_until_failure-- == 0)
		throw unknown_failure();
	printed_text += text;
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

void fail_nth_print(long k)
{
	prints_until_failure = k;
	printed_text.clear();
	hoststub::set_console_hook(k >= 0 ? print_or_fail : nullptr);
}

std::string printed()
{
	return printed_text;
}

} // namespace host_faults
