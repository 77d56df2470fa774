#include <gtest/gtest.h>

#include "gateway_support.h"

namespace fixture {

const char *const usage =
	"Usage: [acc, pre, pre_value, alpha, beta, w] = QUELB(training_label, training_instance, testing_label, testing_instance, [lambda, mu, theta], 'QUELB_options');\n"
	"input:\n"
	"training_label    : a m*1 column vector\n"
	"training_instance : a d*m sparse matrix, each column is an instance\n"
	"testing_label     : a m_test*1 column vector\n"
	"testing_instance  : a d*m_test sparse matrix, each column is an instance\n"
	"lambda, mu, theta : parameters\n"
	"QUELB_options:\n"
	"-s type: set type of solver (default 0)\n"
	"   0 -- Coordinate Descent (dual)\n"
	"   1 -- Trust Region (primal)\n"
	"   2 -- SVRG (primal)\n"
	"-k kernel_type: set type of kernel function (default 0)\n"
	"\t0 -- linear     : u'*v\n"
	"\t1 -- polynomial : (gamma*u'*v + coef0)^degree\n"
	"\t2 -- RBF        : exp(-gamma*|u-v|^2)\n"
	"\t3 -- sigmoid    : tanh(gamma*u'*v + coef0)\n"
	"-d degree  : set degree in kernel function (default 3)\n"
	"-g gamma   : set gamma in kernel function (default 1/num_features)\n"
	"-c coef0   : set coef0 in kernel function (default 0)\n"
	"-t times   : set the times to scan data for SVRG in each outer iteration (default 2)\n"
	"-e epsilon : set tolerance of termination criterion (default 0.1)\n"
	"-q         : quiet mode (no outputs)\n"
	"output:\n"
	"accuracy   : testing accuracy\n"
	"pre        : predicted labels for testing instances\n"
	"pre_value  : predicted values for testing instances\n"
	"alpha      : dual solution\n"
	"beta       : dual solution\n"
	"w          : primal solution for linear kernel only\n";

std::vector<const mxArray *> call_inputs::pointers() const
{
	std::vector<const mxArray *> p;
	for (const hoststub::array &a : args)
		p.push_back(a.get());
	return p;
}

hoststub::array training_labels()
{
	return hoststub::dense(TRAINING, 1, {1, 1, 1, -1, -1, -1});
}

hoststub::array training_instances()
{
	return hoststub::sparse(FEATURES, TRAINING, TRAIN_JC, TRAIN_IR, TRAIN_PR);
}

hoststub::array test_labels()
{
	return hoststub::dense(TESTING, 1, {1, -1, 1, -1});
}

hoststub::array test_instances()
{
	return hoststub::sparse_from_dense(FEATURES, TESTING, {0.5, 0.5, -0.6, 0.2, 0.7, -0.2, -0.4, 0.0});
}

hoststub::array parameters()
{
	return hoststub::dense(1, 3, {1.0, 0.5, 0.2});
}

call_inputs small_set(const char *options)
{
	call_inputs in;
	in.args.push_back(training_labels());
	in.args.push_back(training_instances());
	in.args.push_back(test_labels());
	in.args.push_back(test_instances());
	in.args.push_back(parameters());
	if (options)
		in.args.push_back(hoststub::chars(options));
	return in;
}

::testing::AssertionResult all_empty(const hoststub::results &r)
{
	if (r.size() != 6)
		return ::testing::AssertionFailure() << r.size() << " result slots, expected 6";
	for (size_t k = 0; k < r.size(); k++)
	{
		if (!r[k])
			return ::testing::AssertionFailure() << "slot " << k + 1 << " not filled";
		if (mxGetM(r[k]) != 0 || mxGetN(r[k]) != 0)
			return ::testing::AssertionFailure() << "slot " << k + 1 << " is " << mxGetM(r[k]) << " by "
			                                     << mxGetN(r[k]);
	}
	return ::testing::AssertionSuccess();
}

size_t rows(const mxArray *a)
{
	return mxGetM(a);
}

size_t cols(const mxArray *a)
{
	return mxGetN(a);
}

std::vector<double> values(const mxArray *a)
{
	const size_t count = mxGetM(a) * mxGetN(a);
	const double *p = mxGetPr(a);
	return std::vector<double>(p, p + count);
}

} // namespace fixture
