// The option words that only the kept-model front ends (QUELB_train, quelb
// train) take, beside the module's own: the one-call form still refuses
// them as unknown options.
#ifndef QUELB_KEPT_OPTIONS_H
#define QUELB_KEPT_OPTIONS_H

struct kept_options
{
	double bias = -1;  // -B bias: the bias feature's value; not above 0: none (kept_bias.h)
};

// The usage line of the words above.
#define QUELB_USAGE_KEPT \
	"-B bias    : with bias > 0, append a feature of value bias to every instance\n" \
	"             (an intercept; ignored with a kernel; default -1: none)\n"

#endif
