// What the gateways of all modules share: the export of mexFunction, the
// allocation helper, creating result arrays, and the empty results.  Each
// module is a library of its own, so everything here is inline.
#ifndef QUELB_GATEWAY_COMMON_H
#define QUELB_GATEWAY_COMMON_H

#include <cstdint>
#include <cstdlib>

#include "mex.h"

#if defined(_WIN32)
#define QUELB_EXPORT __declspec(dllexport)
#else
#define QUELB_EXPORT __attribute__((visibility("default")))
#endif

// malloc of count elements; never null for count 0, so null always means
// exhausted memory (or a count beyond the address space).
template <class T>
T *alloc(size_t count)
{
	if (count > SIZE_MAX / sizeof(T))
		return nullptr;
	return static_cast<T *>(malloc((count > 0 ? count : 1) * sizeof(T)));
}

// Printed when the host cannot create a result array.
const char *const out_of_memory_for_results = "Error: not enough memory for the results\n";

// A new real array for the results, or null when the host cannot create
// it.  Hosts differ in how they say so: some return null, Octave throws
// (its own error exception, or std::bad_alloc).  The shapes asked for here
// are always valid, so any failure of the creation is the host's
// out-of-memory condition, and it goes no further than here.
inline mxArray *create_matrix(mwSize m, mwSize n) noexcept
{
	try
	{
		return mxCreateDoubleMatrix(m, n, mxREAL);
	}
	catch (...)
	{
		return nullptr;
	}
}

inline mxArray *create_sparse(mwSize m, mwSize n, mwSize nzmax) noexcept
{
	try
	{
		return mxCreateSparse(m, n, nzmax, mxREAL);
	}
	catch (...)
	{
		return nullptr;
	}
}

inline mxArray *create_struct(int nfields, const char **fieldnames) noexcept
{
	try
	{
		return mxCreateStructMatrix(1, 1, nfields, fieldnames);
	}
	catch (...)
	{
		return nullptr;
	}
}

// Why a label vector and an instance matrix cannot be taken as they
// stand, or null.  Both must hold real doubles: the data are read through
// their real parts, so an imaginary part would be dropped without a word.
inline const char *data_type_refusal(const mxArray *labels, const mxArray *instances)
{
	if (!mxIsDouble(labels) || !mxIsDouble(instances))
		return "Error: label vector and instance matrix must be double\n";
	if (mxIsComplex(labels) || mxIsComplex(instances))
		return "Error: label vector and instance matrix must be real\n";
	return nullptr;
}

// Fills the first count result slots with 0-by-0 arrays (null where even
// that cannot be had: never a part of the results of a failed call).
inline void empty_results(int count, mxArray *plhs[])
{
	for (int k = 0; k < count; k++)
		plhs[k] = create_matrix(0, 0);
}

#endif
