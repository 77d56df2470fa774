// libFuzzer target: whole calls of mexFunction through the stand-in host,
// with arbitrary option strings, argument kinds and shapes, and sparse
// structures (column starts, row indices, capacities) that may be anything
// at all.  The gateway must refuse what it cannot read; the sanitizers
// report any read or write it should not have made, and any leak.
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "host_faults.h"
#include "hoststub.h"

namespace {

namespace hs = hoststub;

const size_t MAX_COLS = 8;
const size_t MAX_STORED = 24;

double value(FuzzedDataProvider &in)
{
	switch (in.ConsumeIntegralInRange<int>(0, 3))
	{
		case 0:
			return 1.0;
		case 1:
			return -1.0;
		case 2:
			return in.ConsumeIntegralInRange<int>(-4, 4) * 0.25;
		default:
			return in.ConsumeFloatingPoint<double>();
	}
}

// A size a host could report for an array too large to build.
size_t huge(FuzzedDataProvider &in)
{
	return ((size_t)1 << 31) + in.ConsumeIntegralInRange<size_t>(0, 1u << 20);
}

// A column-order sparse matrix: mostly consistent, with any part of it
// replaced by raw values on request.
hs::array sparse_matrix(FuzzedDataProvider &in, size_t cols_hint, bool may_fake)
{
	const uint8_t flags = in.ConsumeIntegral<uint8_t>();
	const mwSize rows = (flags & 1) ? in.ConsumeIntegral<int64_t>() : in.ConsumeIntegralInRange<int>(0, 6);
	const size_t cols = (flags & 2) ? in.ConsumeIntegralInRange<size_t>(0, MAX_COLS) : cols_hint;
	const size_t nzmax = in.ConsumeIntegralInRange<size_t>(0, MAX_STORED);

	std::vector<mwIndex> jc(cols + 1, 0);
	std::vector<mwIndex> ir(nzmax, 0);
	std::vector<double> pr(nzmax, 0.0);
	for (size_t c = 1; c <= cols; c++)
	{
		if (flags & 4)
			jc[c] = in.ConsumeIntegral<int64_t>();
		else
			jc[c] = jc[c - 1] + in.ConsumeIntegralInRange<int>(0, 3);
	}
	for (size_t k = 0; k < nzmax; k++)
	{
		if (flags & 8)
			ir[k] = in.ConsumeIntegral<int64_t>();
		else
			ir[k] = in.ConsumeIntegralInRange<int>(0, 6);
		pr[k] = value(in);
	}
	hs::array a = hs::sparse(rows, (mwSize)cols, jc, ir, pr, (mwSize)nzmax);
	if (may_fake && (flags & 16))
		host_faults::fake_nzmax(a.get(), (mwSize)huge(in));
	if (may_fake && (flags & 32))
		host_faults::fake_dims(a.get(), huge(in), cols);
	return a;
}

// Sizes are faked only where the gateway must refuse them (labels and
// instance matrices); the parameter vector is read by its first values.
hs::array dense_matrix(FuzzedDataProvider &in, size_t rows_hint, bool may_fake)
{
	const size_t rows = in.ConsumeBool() ? rows_hint : in.ConsumeIntegralInRange<size_t>(0, MAX_COLS);
	const size_t cols = in.ConsumeIntegralInRange<size_t>(0, 3);
	std::vector<double> v(rows * cols);
	for (double &x : v)
		x = value(in);
	hs::array a = hs::dense((mwSize)rows, (mwSize)cols, v);
	if (may_fake && in.ConsumeIntegralInRange<int>(0, 15) == 0)
		host_faults::fake_dims(a.get(), huge(in), cols);
	return a;
}

hs::array any_input(FuzzedDataProvider &in, size_t hint, bool sparse_likely, bool may_fake = true)
{
	const int kind = in.ConsumeIntegralInRange<int>(0, 9);
	if (kind <= 5)
		return (kind <= 3) == sparse_likely ? sparse_matrix(in, hint, may_fake)
		                                    : dense_matrix(in, hint, may_fake);
	if (kind <= 7)
		return dense_matrix(in, hint, may_fake);
	if (kind == 8)
		return hs::single((mwSize)hint, 1);
	return hs::chars(in.ConsumeRandomLengthString(8));
}

hs::array option_input(FuzzedDataProvider &in)
{
	switch (in.ConsumeIntegralInRange<int>(0, 7))
	{
		case 0:
			return hs::dense(1, 2);
		case 1:
		{
			const std::string s = in.ConsumeRandomLengthString(16);
			const size_t half = s.size() / 2;
			return hs::char_matrix(half > 0 ? 2 : 0, (mwSize)half, s.substr(0, 2 * half));
		}
		default:
			return hs::chars(in.ConsumeRandomLengthString(3000));
	}
}

bool runs_long(const mxArray *options)
{
	// -t sets the SVRG passes per outer iteration: a huge value is a long
	// run that is asked for, not a fault.
	char buf[4096];
	if (mxGetN(options) >= sizeof buf || mxGetString(options, buf, (mwSize)mxGetN(options) + 1) != 0)
		return false;
	return std::string(buf).find("-t") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzedDataProvider in(data, size);
	const int nlhs = in.ConsumeIntegralInRange<int>(0, 7);
	const int nrhs = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegralInRange<int>(0, 8)
	                                                           : in.ConsumeBool() ? 6 : 5;
	const size_t l = in.ConsumeIntegralInRange<size_t>(0, MAX_COLS);
	const size_t l_test = in.ConsumeIntegralInRange<size_t>(0, MAX_COLS);

	std::vector<hs::array> args;
	for (int k = 0; k < nrhs; k++)
	{
		switch (k)
		{
			case 0:
				args.push_back(any_input(in, l, false));
				break;
			case 1:
				args.push_back(any_input(in, l, true));
				break;
			case 2:
				args.push_back(any_input(in, l_test, false));
				break;
			case 3:
				args.push_back(any_input(in, l_test, true));
				break;
			case 4:
				args.push_back(in.ConsumeIntegralInRange<int>(0, 3) == 0 ? any_input(in, 3, false, false)
				                                                          : hs::dense(1, 3, {value(in), value(in), value(in)}));
				break;
			case 5:
				args.push_back(option_input(in));
				break;
			default:
				args.push_back(hs::dense(1, 1));
		}
	}
	if (nrhs >= 6 && runs_long(args[5].get()))
		return 0;

	std::vector<const mxArray *> prhs;
	for (const hs::array &a : args)
		prhs.push_back(a.get());
	hs::clear_console();
	hs::results r = hs::call(nlhs, prhs);
	return 0;
}
