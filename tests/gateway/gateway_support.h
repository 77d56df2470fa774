// Fixtures for the gateway tests: a small separable data set as a host
// would pass it, the usage text as users see it, and checks on results.
#ifndef QUELB_GATEWAY_SUPPORT_H
#define QUELB_GATEWAY_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hoststub.h"

namespace fixture {

// The usage text, line for line.
extern const char *const usage;

// Inputs of one call, owned: labels, instances, test labels, test
// instances, [lambda, mu, theta] and, when given, the option string.
struct call_inputs
{
	std::vector<hoststub::array> args;
	std::vector<const mxArray *> pointers() const;
	hoststub::array &operator[](size_t k) { return args[k]; }
};

// Two features, six training instances (three per class, separable along
// feature 1; the third and the sixth store one entry only), four test
// instances all on the right side.
const int FEATURES = 2;
const int TRAINING = 6;
const int TESTING = 4;
const std::vector<mwIndex> TRAIN_JC = {0, 2, 4, 5, 7, 9, 10};
const std::vector<mwIndex> TRAIN_IR = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0};
const std::vector<double> TRAIN_PR = {1.0, 0.2, 0.8, -0.1, 0.9, -1.0, 0.1, -0.7, -0.3, -0.9};

hoststub::array training_labels();
hoststub::array training_instances();
hoststub::array test_labels();
hoststub::array test_instances();
hoststub::array parameters();

// The five data inputs, plus the option string unless options is null.
call_inputs small_set(const char *options = "-q");

// Six 0-by-0 results.
::testing::AssertionResult all_empty(const hoststub::results &r);

// Shape and values of a result.
size_t rows(const mxArray *a);
size_t cols(const mxArray *a);
std::vector<double> values(const mxArray *a);

} // namespace fixture

#endif
