// The option words of every front end (the module's option string, the
// program's command line) into a `parameter`, and the usage text.  Host
// free: the words are a plain text.
#ifndef QUELB_OPTIONS_H
#define QUELB_OPTIONS_H

#include <cstddef>

#include "QUELB.h"
#include "kept_options.h"
#include "message_sink.h"

// The option text holds at most this many characters and 1022 words.
const size_t option_text_limit = 2047;

extern const char *const option_text_too_long;

// The lines of the usage text that describe the option words, as string
// literals, so that the program's own usage text says the same.
#define QUELB_USAGE_SOLVERS \
	"-s type: set type of solver (default 0)\n" \
	"   0 -- Coordinate Descent (dual)\n" \
	"   1 -- Trust Region (primal)\n" \
	"   2 -- SVRG (primal)\n"
#define QUELB_USAGE_KERNELS \
	"\t0 -- linear     : u'*v\n" \
	"\t1 -- polynomial : (gamma*u'*v + coef0)^degree\n" \
	"\t2 -- RBF        : exp(-gamma*|u-v|^2)\n" \
	"\t3 -- sigmoid    : tanh(gamma*u'*v + coef0)\n" \
	"-d degree  : set degree in kernel function (default 3)\n" \
	"-g gamma   : set gamma in kernel function (default 1/num_features)\n" \
	"-c coef0   : set coef0 in kernel function (default 0)\n"
#define QUELB_USAGE_TOLERANCE \
	"-e epsilon : set tolerance of termination criterion (default 0.1)\n" \
	"-q         : quiet mode (no outputs)\n"

// The module's usage text, word for word (users and scripts match it), as
// a literal, so that the module can hand it to the host as a format.
// "(default 2)" of -t is the interface's wording and stays; the value that
// applies when -t is not given is default_parameter's 1.
#define QUELB_USAGE_TEXT \
	"Usage: [acc, pre, pre_value, alpha, beta, w] = QUELB(training_label, training_instance, testing_label, testing_instance, [lambda, mu, theta], 'QUELB_options');\n" \
	"input:\n" \
	"training_label    : a m*1 column vector\n" \
	"training_instance : a d*m sparse matrix, each column is an instance\n" \
	"testing_label     : a m_test*1 column vector\n" \
	"testing_instance  : a d*m_test sparse matrix, each column is an instance\n" \
	"lambda, mu, theta : parameters\n" \
	"QUELB_options:\n" \
	QUELB_USAGE_SOLVERS \
	"-k kernel_type: set type of kernel function (default 0)\n" \
	QUELB_USAGE_KERNELS \
	"-t times   : set the times to scan data for SVRG in each outer iteration (default 2)\n" \
	QUELB_USAGE_TOLERANCE \
	"output:\n" \
	"accuracy   : testing accuracy\n" \
	"pre        : predicted labels for testing instances\n" \
	"pre_value  : predicted values for testing instances\n" \
	"alpha      : dual solution\n" \
	"beta       : dual solution\n" \
	"w          : primal solution for linear kernel only\n"

// The same text, for front ends that print it as a string.
extern const char *const quelb_usage_text;

// The defaults that apply when no option is given.
parameter default_parameter();

// The rule every front end applies to the fields it was given: kernels
// are solved in the dual only, so a solver other than 0 takes the linear
// kernel.
void settle_parameter(parameter *param);

// Resets *param to the defaults and reads the words of `text` (separated
// by spaces only; tabs belong to a word) into it, then settles it; *quiet
// says whether -q was among them.  Returns 0 when the words were accepted,
// 1 when not, after the error sink got "unknown option" (or, with
// name_unknown, "Error: unknown option <word>") or the too-long line; a
// last word that lacks its value is refused without a message.  The
// kernel's range is checked by kernel_refusal.  With kept, the kept-model
// words (kept_options.h) are read into it too (reset to its defaults
// first); without, they are unknown options.
int parse_option_text(const char *text, parameter *param, bool *quiet, bool name_unknown,
                      const message_sink &sink, kept_options *kept = nullptr);

// The refusal of a kernel type outside 0..3, or null.
const char *kernel_refusal(const parameter &param);

#endif
