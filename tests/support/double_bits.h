// A double's bit pattern and back, for tests that compare results bit for
// bit (NaN payloads and signed zeros included).
#ifndef QUELB_TEST_DOUBLE_BITS_H
#define QUELB_TEST_DOUBLE_BITS_H

#include <cstdint>
#include <cstring>

inline uint64_t bits(double v)
{
	uint64_t b;
	memcpy(&b, &v, sizeof b);
	return b;
}

inline double from_bits(uint64_t b)
{
	double v;
	memcpy(&v, &b, sizeof v);
	return v;
}

#endif
