// Options taken out of a command line (option_word.h).
#include "option_word.h"

#include <cstring>

const char *const probability_usage =
	"-b probability_estimates : 1 to fit (train) or write (predict) class probabilities, 0 not (default 0)\n";

std::string take_option_word(std::vector<char *> *words, const char *value_letters, const char *name,
                             const char **value)
{
	*value = nullptr;
	for (size_t i = 1; i < words->size(); i++)
	{
		const char *word = (*words)[i];
		if (word[0] != '-' || word[1] == '\0' || std::strcmp(word, "--") == 0)
			break;  // the files begin
		if (std::strcmp(word, name) == 0)
		{
			if (i + 1 == words->size())
				return std::string("Error: option ") + name + " needs a value";
			*value = (*words)[i + 1];
			// Both words go at once, so a later parser of the same vector never meets the option.
			// The scan ends here, and a second occurrence stays in words.
			words->erase(words->begin() + (long)i, words->begin() + (long)i + 2);
			return "";
		}
		const bool long_option = word[1] == '-' && std::strcmp(word, "--help") != 0;
		// Without this step the value would count as the first file and end the scan. With c among
		// value_letters, "-c 5 -b 1" goes from -c at index 1 past the 5 to -b at index 3.
		if (long_option || (word[2] == '\0' && (word[1] == 'p' || std::strchr(value_letters, word[1]))))
			i++;  // its value
	}
	return "";
}

std::string take_probability_option(std::vector<char *> *words, const char *value_letters, bool *probability)
{
	*probability = false;
	const char *value = nullptr;
	const std::string refusal = take_option_word(words, value_letters, "-b", &value);
	// A null value without a refusal means that the option was absent, so *probability stays
	// false.
	if (!refusal.empty() || !value)
		return refusal;
	if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0)
		return std::string("Error: -b needs 0 or 1, not '") + value + "'";
	*probability = value[0] == '1';
	return "";
}
