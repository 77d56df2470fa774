// Allocation helpers of the training core (see alloc.h for the convention).
#include <cstdint>
#include <cstdlib>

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
#if defined(__linux__)
	const size_t bytes = count * sizeof(double);
	// Aligned to huge pages, for systems that use them for every large
	// mapping.  No MADV_HUGEPAGE: where huge pages are used only on that
	// request, it makes a first touch compact memory, or take free blocks
	// that the system has handed back to its host, each far slower to fault
	// in than the small pages (measured on the program, kernel_10k, one CPU:
	// system time 1.7-3.2 s with the request against 0.6-0.7 s without).
	const size_t huge = (size_t)2 << 20;
	if (bytes >= 2 * huge && bytes <= SIZE_MAX - huge)
	{
		const size_t rounded = (bytes + huge - 1) / huge * huge;
		void *p = nullptr;
		if (posix_memalign(&p, huge, rounded) != 0)
			return nullptr;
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
