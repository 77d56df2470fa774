#include "c_random.h"

#include "QUELB.h"

c_random::c_random(uint32_t seed)
{
	if (seed == 0)
		seed = 1;
	// The congruential seeding works on signed 32-bit words (Schrage's
	// method for 16807 x mod (2^31 - 1)); a seed of 2^31 or more enters as
	// a negative word, as the C library stores it.
	int32_t x = (int32_t)seed;
	word[0] = (uint32_t)x;
	for (int i = 1; i < degree; i++)
	{
		const int32_t hi = x / 127773;
		const int32_t lo = x % 127773;
		x = 16807 * lo - 2836 * hi;
		if (x < 0)
			x += 2147483647;
		word[i] = (uint32_t)x;
	}
	front = separation;
	rear = 0;
	for (int i = 0; i < 10 * degree; i++)
		next();
}

int c_random::next()
{
	word[front] += word[rear];
	const int value = (int)(word[front] >> 1);
	if (++front == degree)
		front = 0;
	if (++rear == degree)
		rear = 0;
	return value;
}

namespace {

thread_local c_random *active_gen = nullptr;

int draw_active()
{
	return active_gen->next();
}

} // namespace

random_scope::random_scope(c_random *gen) : previous_gen(active_gen)
{
	active_gen = gen;
	previous_source = set_random_source(&draw_active);
}

random_scope::~random_scope()
{
	set_random_source(previous_source);
	active_gen = previous_gen;
}
