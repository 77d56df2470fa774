// The option words "-b 0" and "-b 1" (probability estimates, kept_probability.h)
// of the kept-model front ends that read a module's option string: taken
// out before the module's own words are read (options.h), which stay as
// they are for the one-call module.
#ifndef QUELB_PROBABILITY_OPTION_H
#define QUELB_PROBABILITY_OPTION_H

#include "message_sink.h"

// Finds "-b value" among the option words of text (separated by spaces,
// before the first word that is no option; every option but -q takes a
// value) and blanks both words with spaces, so the rest reads as if they
// had never been there.  *probability is set by the last "-b" (1 true, 0
// false) and false without one.  A value other than 0 or 1 is refused
// through sink.error; a "-b" without a value is left for the option parse
// to refuse.  Returns false when it refused.
bool take_probability_word(char *text, bool *probability, const message_sink &sink);

#endif
