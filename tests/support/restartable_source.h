// A random source that can be restarted, standing in for rand() while it
// is installed: each training can then start one sequence from its start.
#ifndef QUELB_TEST_RESTARTABLE_SOURCE_H
#define QUELB_TEST_RESTARTABLE_SOURCE_H

#include <cstdint>

#include "QUELB.h"

inline uint32_t restartable_state;

inline int restartable_next()
{
	restartable_state = restartable_state * 1103515245u + 12345u;
	return (int)((restartable_state >> 1) & 0x7FFFFFFF);
}

// Installs the source for its scope; restart() goes back to the seed.
struct restartable
{
	explicit restartable(uint32_t seed) : seed(seed) { previous = set_random_source(&restartable_next); }
	~restartable() { set_random_source(previous); }
	void restart() { restartable_state = seed; }

	uint32_t seed;
	random_source previous;
};

#endif
