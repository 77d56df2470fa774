// The stand-in host's array record, and the one point where a creation can
// be refused.  Shared by hoststub.cpp and by test doubles built on the
// stand-in (tests/support); modules and programs see only mex.h and
// hoststub.h.
#ifndef QUELB_HOST_ARRAY_H
#define QUELB_HOST_ARRAY_H

#include <string>
#include <vector>

#include "mex.h"

struct mxArray_tag
{
	enum kind_t
	{
		DENSE,
		SPARSE,
		SINGLE,
		CHAR,
		STRUCT
	};

	explicit mxArray_tag(kind_t k) : kind(k) { ++live; }
	~mxArray_tag()
	{
		for (mxArray_tag *v : field_values)
			delete v;
		--live;
	}
	mxArray_tag(const mxArray_tag &) = delete;
	mxArray_tag &operator=(const mxArray_tag &) = delete;

	kind_t kind;
	size_t m = 0, n = 0;                   // what mxGetM / mxGetN report
	mwSize nzmax = 0;                      // what mxGetNzmax reports
	std::vector<double> pr;                // DENSE: m*n values; SPARSE: storage
	bool complex = false;                  // DENSE or SPARSE with imaginary parts
	std::vector<double> pi;                // complex: the imaginary parts beside pr
	std::vector<mwIndex> ir, jc;           // SPARSE only
	std::vector<float> sv;                 // SINGLE
	std::string text;                      // CHAR, column order
	std::vector<std::string> field_names;  // STRUCT
	std::vector<mxArray_tag *> field_values;  // STRUCT: element i, field f at i*fields + f; owned

	static long live;
};

namespace hoststub {

// Asked before every array a module creates (mxCreateDoubleMatrix,
// mxCreateSparse, mxCreateStructMatrix), when set: false makes the
// creation return null, and an exception it throws leaves the creation as
// a real host's allocation failure does.  Null (the default) lets every creation through.
extern bool (*creation_gate)();

} // namespace hoststub

#endif
