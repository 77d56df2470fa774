// Deterministic 64-bit generator (splitmix64) for the generated texts and
// problems of the tests and the benchmarks.
#ifndef QUELB_TEST_SPLITMIX_H
#define QUELB_TEST_SPLITMIX_H

#include <cstdint>

struct generator
{
	uint64_t state;
	uint64_t next()
	{
		uint64_t z = (state += 0x9E3779B97F4A7C15ull);
		z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
		z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
		return z ^ (z >> 31);
	}
};

#endif
