// Options that the kept-model commands take out of their command line
// before the module's option words are read: the words before the first
// file, where value_letters are the option letters that take a value (-p
// one of them, and so does every long option but --help).
#ifndef QUELB_OPTION_WORD_H
#define QUELB_OPTION_WORD_H

#include <string>
#include <vector>

// Takes the option `name` and its value out of words[1..]; *value stays
// null without it.  Returns an empty string, or the "Error: " line when it
// lacks its value.
std::string take_option_word(std::vector<char *> *words, const char *value_letters, const char *name,
                             const char **value);

// "-b 0" or "-b 1" (probability estimates) into *probability, false
// without it.  Returns an empty string or the "Error: " line.
std::string take_probability_option(std::vector<char *> *words, const char *value_letters, bool *probability);

// The usage line of -b.
extern const char *const probability_usage;

#endif
