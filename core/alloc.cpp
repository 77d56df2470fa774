// Allocation helpers of the training core (see alloc.h for the convention).
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "alloc.h"

double *alloc_doubles(size_t count)
{
	if (count > SIZE_MAX / sizeof(double))
		return nullptr;
	return (double *)malloc(count > 0 ? count * sizeof(double) : 1);
}

double *alloc_large_doubles(size_t count)
{
	if (count > SIZE_MAX / sizeof(double))
		return nullptr;
	const size_t bytes = count * sizeof(double);
#if defined(__linux__)
	// Rows of these arrays are streamed and walked at random: with small
	// pages every 4 KiB costs a TLB miss and stops the hardware prefetcher.
	const size_t huge = (size_t)2 << 20;
	if (bytes >= 2 * huge && bytes <= SIZE_MAX - huge)
	{
		const size_t rounded = (bytes + huge - 1) / huge * huge;
		void *p = nullptr;
		if (posix_memalign(&p, huge, rounded) != 0)
			return nullptr;
		madvise(p, rounded, MADV_HUGEPAGE);  // a hint; refused, small pages remain
		return (double *)p;
	}
#endif
	return alloc_doubles(count);
}

double *alloc_matrix(int rows, int cols)
{
	const uint64_t count = (uint64_t)rows * (uint64_t)cols;
	if (count > SIZE_MAX / sizeof(double))
		return nullptr;
	return alloc_large_doubles((size_t)count);
}
