// Sparse label vectors (training and test) and a sparse parameter vector
// are read as the full arrays they stand for, entries not stored being 0:
// every result and every printed line equals, bit for bit, those of the
// same call with full(...) of each sparse input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "gateway_support.h"

namespace {

namespace hs = hoststub;
using fixture::call_inputs;

enum input
{
	TRAINING_LABELS = 0,
	TEST_LABELS = 2,
	PARAMETERS = 4
};

// The sparse array a host makes of a dense one, with `spare` slots of
// capacity beyond the stored entries.
hs::array as_sparse(const mxArray *dense, mwSize spare)
{
	const mwSize m = (mwSize)mxGetM(dense), n = (mwSize)mxGetN(dense);
	const double *v = mxGetPr(dense);
	std::vector<mwIndex> jc(1, 0), ir;
	std::vector<double> pr;
	for (mwSize c = 0; c < n; c++)
	{
		for (mwSize r = 0; r < m; r++)
		{
			if (v[c * m + r] != 0.0)
			{
				ir.push_back(r);
				pr.push_back(v[c * m + r]);
			}
		}
		jc.push_back((mwIndex)ir.size());
	}
	ir.resize(ir.size() + (size_t)spare, 0);
	pr.resize(pr.size() + (size_t)spare, 0.0);
	return hs::sparse(m, n, std::move(jc), std::move(ir), std::move(pr));
}

std::vector<uint64_t> bits(const mxArray *a)
{
	const size_t count = mxGetM(a) * mxGetN(a);
	std::vector<uint64_t> b(count);
	if (count > 0)
		memcpy(b.data(), mxGetPr(a), count * sizeof(double));
	return b;
}

struct sparse_case
{
	const char *name;
	const char *options;
	std::vector<input> sparse_inputs;
	// Applied to both calls' inputs before the chosen ones become sparse.
	std::function<void(call_inputs &)> adjust;
	mwSize spare = 0;
};

std::ostream &operator<<(std::ostream &os, const sparse_case &c)
{
	return os << c.name;
}

void as_given(call_inputs &)
{
}

const sparse_case cases[] = {
	{"TrainingLabelsLinearDual", "", {TRAINING_LABELS}, as_given},
	{"TestLabelsTrustRegion", "-s 1", {TEST_LABELS}, as_given},
	{"AllThreeSvrg", "-s 2", {TRAINING_LABELS, TEST_LABELS, PARAMETERS}, as_given},
	{"AllThreeRbfKernel", "-k 2", {TRAINING_LABELS, TEST_LABELS, PARAMETERS}, as_given},
	{"AllThreeWithSpareCapacity", "-k 1", {TRAINING_LABELS, TEST_LABELS, PARAMETERS}, as_given, 3},
	{"LabelsWithUnstoredZeros", "",
	 {TRAINING_LABELS, TEST_LABELS},
	 [](call_inputs &in) {
		 in[0] = hs::dense(6, 1, {1, 0, 1, -1, 0, -1});
		 in[2] = hs::dense(4, 1, {0, -1, 1, 0});
	 }},
	{"LabelMatrixFirstColumnRead", "-s 1",
	 {TRAINING_LABELS},
	 [](call_inputs &in) { in[0] = hs::dense(6, 2, {1, 1, 1, -1, -1, -1, 0, 5, 0, 0, 7, 0}); }},
	{"ParametersWithUnstoredTheta", "-s 1", {PARAMETERS},
	 [](call_inputs &in) { in[4] = hs::dense(1, 3, {1, 0.5, 0}); }},
	{"ParametersAsColumn", "-k 3 -c 0.1", {PARAMETERS},
	 [](call_inputs &in) { in[4] = hs::dense(3, 1, {10, 0.5, 0.2}); }},
	{"ParametersAcrossColumns", "", {PARAMETERS},
	 [](call_inputs &in) { in[4] = hs::dense(2, 2, {1, 0, 0.2, 9}); }},
};

class SparseInputs : public ::testing::TestWithParam<sparse_case>
{
};

TEST_P(SparseInputs, ReadAsTheirFullArrays)
{
	const sparse_case &c = GetParam();
	call_inputs full = fixture::small_set(c.options);
	c.adjust(full);
	call_inputs sparse = fixture::small_set(c.options);
	c.adjust(sparse);
	for (input k : c.sparse_inputs)
		sparse[k] = as_sparse(full[k].get(), c.spare);

	// The solvers draw on rand(): both calls start from the same state.
	hs::clear_console();
	srand(3);
	hs::results expected = hs::call(6, full.pointers());
	const std::string expected_text = hs::console();
	hs::clear_console();
	srand(3);
	hs::results r = hs::call(6, sparse.pointers());

	EXPECT_EQ(hs::console(), expected_text);
	ASSERT_EQ(expected_text.find("Error"), std::string::npos) << expected_text;
	ASSERT_EQ(r.size(), 6u);
	for (size_t k = 0; k < 6; k++)
	{
		EXPECT_EQ(mxGetM(r[k]), mxGetM(expected[k])) << "result " << k + 1;
		EXPECT_EQ(mxGetN(r[k]), mxGetN(expected[k])) << "result " << k + 1;
		EXPECT_EQ(bits(r[k]), bits(expected[k])) << "result " << k + 1;
	}
}

INSTANTIATE_TEST_SUITE_P(Gateway, SparseInputs, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<sparse_case> &info) { return info.param.name; });

} // namespace
