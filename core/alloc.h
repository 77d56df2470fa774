// Allocation helpers of the training core.  One convention for all of them:
// an array of doubles from the C heap, released with free(), and null only
// when memory ran out (a count of 0 still gives a valid pointer).  Callers
// that must not fail by return value (the driver) turn null into
// std::bad_alloc themselves.
#ifndef QUELB_ALLOC_H
#define QUELB_ALLOC_H

#include <cstddef>
#include <cstdlib>
#include <memory>

// count doubles, contents undefined.
double *alloc_doubles(size_t count);

// count doubles for a large matrix whose rows are streamed and walked at
// random; on Linux aligned to 2 MiB.
double *alloc_large_doubles(size_t count);

// rows * cols doubles as alloc_large_doubles, the count formed in 64 bits
// (l * l overflows 32 bits beyond 46340 instances).
double *alloc_matrix(int rows, int cols);

// Owner of an array from these helpers.
struct free_deleter
{
	void operator()(void *p) const { free(p); }
};
typedef std::unique_ptr<double[], free_deleter> doubles_ptr;

#endif
