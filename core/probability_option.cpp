// The -b option word (probability_option.h).
#include "probability_option.h"

#include <cstring>
#include <string>

namespace {

// The word at p: its length up to the next space or the end.
size_t word_length(const char *p)
{
	return strcspn(p, " ");
}

const char *skip_spaces(const char *p)
{
	return p + strspn(p, " ");
}

} // namespace

bool take_probability_word(char *text, bool *probability, const message_sink &sink)
{
	*probability = false;
	char *word = (char *)skip_spaces(text);
	while (*word == '-')
	{
		const size_t length = word_length(word);
		char *value = (char *)skip_spaces(word + length);
		if (*value == '\0')
			break;  // a last word takes no value
		const size_t value_length = word_length(value);
		const bool is_b = length == 2 && word[1] == 'b';
		if (length >= 2 && word[1] == 'q')
		{
			word = value;
			continue;
		}
		if (is_b)
		{
			const std::string v(value, value_length);
			if (v != "0" && v != "1")
			{
				sink.error(("Error: -b needs 0 or 1, not '" + v + "'\n").c_str());
				return false;
			}
			*probability = v == "1";
			memset(word, ' ', length);
			memset(value, ' ', value_length);
		}
		word = (char *)skip_spaces(value + value_length);
	}
	return true;
}
