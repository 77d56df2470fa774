// Reference bits: the demo data trained and tested with every solver and
// every kernel under fixed parameters, through the module's mexFunction over
// the stand-in host, recorded as text (results as 16-hex-digit bit
// patterns, and everything the call printed).  The checked-in record of a
// build's platform pins every result bit and message; record_reference
// writes a new one for a change that is meant to change bits.
#ifndef QUELB_REFERENCE_RECORD_H
#define QUELB_REFERENCE_RECORD_H

#include <string>
#include <vector>

#include "text_lines.h"

namespace reference {

// One call's options (without -q) and [lambda, mu, theta].
struct run_case
{
	const char *options;
	double lambda, mu, theta;
};

// Every recorded case, in the order of the record.
const std::vector<run_case> &cases();

// "case <options> | <lambda> <mu> <theta>", the first line of a block.
std::string header(const run_case &c);

// The block of one case: the call with its console output and the same
// call with -q, each from rand()'s initial state (srand(1)), so a block
// never depends on the cases before it.  The quiet run's results are
// written as "same results" when every bit equals the first run's.
// data_dir holds breast_cancer.train and breast_cancer.test.
std::string record(const run_case &c, const std::string &data_dir);

using ::lines_of;  // text_lines.h

// The blocks of a record, each starting at its header line.
std::vector<std::string> split_blocks(const std::string &record_text);

} // namespace reference

#endif
