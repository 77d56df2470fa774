// The option words into a parameter, and the usage text.
#include "options.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const size_t max_words = 1022;

// atoi without its undefined overflow: out-of-range values are clamped.
int to_int(const char *s)
{
	const long long v = strtoll(s, nullptr, 10);
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return (int)v;
}

double to_double(const char *s)
{
	return strtod(s, nullptr);
}

// Words are separated by spaces only; tabs belong to the word.  False
// when there are more than max_words.
bool split_words(std::string &text, std::vector<char *> *words)
{
	for (size_t p = 0; p < text.size();)
	{
		if (text[p] == ' ')
		{
			text[p++] = '\0';
			continue;
		}
		if (words->size() == max_words)
			return false;
		words->push_back(&text[p]);
		while (p < text.size() && text[p] != ' ')
			++p;
	}
	return true;
}

// -B's value: a finite number.
bool read_bias_word(const char *value, double *bias, const message_sink &sink)
{
	*bias = to_double(value);
	if (std::isfinite(*bias))
		return true;
	sink.error(("Error: -B needs a finite number, not " + std::string(value) + "\n").c_str());
	return false;
}

} // namespace

const char *const option_text_too_long =
	"Error: option string too long (at most 2047 characters and 1022 words)\n";

const char *const quelb_usage_text = QUELB_USAGE_TEXT;

parameter default_parameter()
{
	parameter p;
	p.solver_type = 0;
	p.kernel_type = 0;
	p.degree = 3;
	p.gamma = 0;
	p.coef0 = 0;
	p.eps = 0.1;
	p.times = 1; // the usage text's "(default 2)" notwithstanding
	return p;
}

void settle_parameter(parameter *param)
{
	if (param->solver_type != 0)
		param->kernel_type = 0;
}

int parse_option_text(const char *text, parameter *param, bool *quiet, bool name_unknown,
                      const message_sink &sink, kept_options *kept)
{
	*param = default_parameter();
	*quiet = false;
	if (kept)
		*kept = kept_options();
	std::string words_text(text);
	std::vector<char *> argv;
	if (words_text.size() > option_text_limit || !split_words(words_text, &argv))
	{
		sink.error(option_text_too_long);
		return 1;
	}

	const size_t argc = argv.size();
	for (size_t i = 0; i < argc; i++)
	{
		const char *word = argv[i];
		if (word[0] != '-')
			break;
		if (i + 1 == argc)
		{
			// A last word takes no value: only -q can stand there.
			if (word[1] != 'q')
				return 1;
			*quiet = true;
			break;
		}
		switch (word[1])
		{
			case 's':
				param->solver_type = to_int(argv[++i]);
				break;
			case 'k':
				param->kernel_type = to_int(argv[++i]);
				break;
			case 'd':
				param->degree = to_int(argv[++i]);
				break;
			case 't':
				param->times = to_int(argv[++i]);
				break;
			case 'g':
				param->gamma = to_double(argv[++i]);
				break;
			case 'c':
				param->coef0 = to_double(argv[++i]);
				break;
			case 'e':
				param->eps = to_double(argv[++i]);
				break;
			case 'q':
				*quiet = true;
				break;
			case 'B':
				if (kept)
				{
					if (!read_bias_word(argv[++i], &kept->bias, sink))
						return 1;
					break;
				}
				[[fallthrough]];  // an unknown option here
			default:
				// QUELB's own wording is fixed; the model modules name the word.
				if (name_unknown)
					sink.error(("Error: unknown option " + std::string(word) + "\n").c_str());
				else
					sink.error("unknown option\n");
				return 1;
		}
	}

	settle_parameter(param);
	return 0;
}

const char *kernel_refusal(const parameter &param)
{
	if (param.kernel_type < 0 || param.kernel_type > 3)
		return "Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n";
	return nullptr;
}
