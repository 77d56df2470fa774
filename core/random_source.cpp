// The pseudo-random source of the visiting-order shuffles, one per thread.
#include <cstdlib>

#include "QUELB.h"
#include "random_source.h"

namespace {
thread_local random_source current_random = &rand;
}

random_source set_random_source(random_source next)
{
	random_source previous = current_random;
	current_random = next ? next : &rand;
	return previous;
}

int draw_random()
{
	return current_random();
}
