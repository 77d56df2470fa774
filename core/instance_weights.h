// Instance weights of a training set: the class weights of the option words
// (-wLABEL weight, repeatable), a caller's weight per instance, and the one
// weight per instance the solvers take (problem::weights), the product of
// the two.  Host free, for the kept-model front ends.
#ifndef QUELB_INSTANCE_WEIGHTS_H
#define QUELB_INSTANCE_WEIGHTS_H

#include <string>
#include <vector>

#include "message_sink.h"

struct class_weight
{
	double label;
	double weight;
};

// Takes every "-wLABEL weight" pair out of the option words words[first ..]
// (up to the first word that does not begin with '-', or "--"), leaving
// the other words as they were.  A word "-q", "-h" or "--help" takes no
// value; every other option word takes the next word as its value, which
// is skipped.  A label given twice keeps its last weight.  Returns an empty
// string, or the "Error: " line (without a newline) that refuses a pair.
std::string take_class_weights(std::vector<char *> *words, size_t first, std::vector<class_weight> *out);

// The same for an option text of words separated by spaces: *rest gets the
// other words, joined by single spaces.
std::string take_class_weights(const std::string &text, std::string *rest, std::vector<class_weight> *out);

// The class weights as option words, each preceded by a space ("" for
// none), every number with all its digits.
std::string class_weights_text(const std::vector<class_weight> &classes);

// The refusal of count instance weights for l instances (a count that is
// not l, or a weight that is negative, NaN or infinite), without a
// newline, or an empty string.
std::string instance_weight_refusal(const double *weights, size_t count, int l);

// The weight of each of the l instances with labels y: its class weight
// (1 for a class without one) times its own weight (instance, or 1 when
// null).  Empty when there is neither a class weight nor an instance
// weight, so that the training runs unweighted.  A class weight whose label
// no instance has is unused, and named in a warning to sink.error.
std::vector<double> combine_weights(const double *y, int l, const std::vector<class_weight> &classes,
                                    const double *instance, const message_sink &sink);

#endif
