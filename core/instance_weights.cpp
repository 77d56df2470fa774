// Class weights from the option words and the weight of each instance.
#include "instance_weights.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The whole word as a finite number.
bool finite_number(const char *word, double *value)
{
	// strtod would stop at once on an empty word, and the test of *end below would then accept it
	// as 0.
	if (word[0] == '\0')
		return false;
	char *end = nullptr;
	*value = strtod(word, &end);
	// Trailing characters, as in 1x, leave end short of the terminator. The second test refuses
	// nan, inf and a number too large for a double.
	return *end == '\0' && std::isfinite(*value);
}

bool takes_no_value(const char *word)
{
	// The first test accepts any word that starts with -q, not just -q itself.
	return word[1] == 'q' || std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0;
}

// One "-wLABEL weight" pair into *out (replacing an earlier weight of the
// same label).
std::string read_pair(const char *option, const char *value, std::vector<class_weight> *out)
{
	class_weight c;
	// Skipping two characters leaves -1 of -w-1; a bare -w leaves an empty word and is refused.
	if (!finite_number(option + 2, &c.label))
		return std::string("Error: ") + option + " needs a finite label after -w, as in -w1 or -w-1";
	if (!value)
		return std::string("Error: option ") + option + " needs a weight";
	if (!finite_number(value, &c.weight) || c.weight < 0)
		return std::string("Error: the weight of ") + option + " must be a finite number of at least 0, not '" +
		       value + "'";
	for (class_weight &earlier : *out)
		if (earlier.label == c.label)
		{
			// Labels are compared as numbers, so -w1 and -w1.0 name the same class, and the entry
			// keeps its place in the list.
			earlier.weight = c.weight;
			return "";
		}
	out->push_back(c);
	return "";
}

std::string number_text(double v)
{
	char text[32];
	// 17 significant digits bring back the same double when read again. The longest such text has
	// 24 characters, so it fits.
	snprintf(text, sizeof text, "%.17g", v);
	return text;
}

} // namespace

std::string take_class_weights(std::vector<char *> *words, size_t first, std::vector<class_weight> *out)
{
	for (size_t i = first; i < words->size();)
	{
		const char *word = (*words)[i];
		// A lone - ends the options too.
		if (word[0] != '-' || word[1] == '\0' || std::strcmp(word, "--") == 0)
			break;
		if (word[1] != 'w')
		{
			// Stepping over the value keeps a value that looks like -w1 from being taken as a
			// pair. If the last option lacks its value, i passes the end and the loop stops.
			i += takes_no_value(word) ? 1 : 2;
			continue;
		}
		const char *value = i + 1 < words->size() ? (*words)[i + 1] : nullptr;
		const std::string refusal = read_pair(word, value, out);
		if (!refusal.empty())
			return refusal;
		// Both words exist, since read_pair refuses a missing value. The next word moves to
		// position i, so i stays. Pairs taken before a later refusal remain removed.
		words->erase(words->begin() + (long)i, words->begin() + (long)i + 2);
	}
	return "";
}

std::string take_class_weights(const std::string &text, std::string *rest, std::vector<class_weight> *out)
{
	std::string copy(text);
	std::vector<char *> words;
	for (size_t p = 0; p < copy.size();)
	{
		if (copy[p] == ' ')
		{
			// Each space becomes a terminator, so the pointers in words are complete strings
			// inside copy, which must not be resized while they are in use.
			copy[p++] = '\0';
			continue;
		}
		words.push_back(&copy[p]);
		while (p < copy.size() && copy[p] != ' ')
			++p;
	}
	const std::string refusal = take_class_weights(&words, 0, out);
	rest->clear();
	for (const char *word : words)
		*rest += (rest->empty() ? "" : " ") + std::string(word);
	return refusal;
}

std::string class_weights_text(const std::vector<class_weight> &classes)
{
	std::string text;
	for (const class_weight &c : classes)
		text += " -w" + number_text(c.label) + " " + number_text(c.weight);
	return text;
}

std::string instance_weight_refusal(const double *weights, size_t count, int l)
{
	if (count != (size_t)l)
		return "Error: give one instance weight per training instance (" + std::to_string(count) + " for " +
		       std::to_string(l) + " instances)";
	// The comparison alone would let NaN through, hence the isfinite test. The first bad weight is
	// reported, counted from 1.
	for (size_t i = 0; i < count; i++)
		if (!std::isfinite(weights[i]) || weights[i] < 0)
			return "Error: instance weights must be finite numbers of at least 0 (weight " + std::to_string(i + 1) +
			       " is " + number_text(weights[i]) + ")";
	return "";
}

std::vector<double> combine_weights(const double *y, int l, const std::vector<class_weight> &classes,
                                    const double *instance, const message_sink &sink)
{
	std::vector<double> c;
	if (classes.empty() && !instance)
		return c;
	c.assign((size_t)l, 1.0);
	std::vector<bool> used(classes.size(), false);
	for (int i = 0; i < l; i++)
	{
		// There is no break, so if classes lists a label twice the last weight wins and both
		// entries count as used.
		for (size_t k = 0; k < classes.size(); k++)
			if (classes[k].label == y[i])
			{
				c[i] = classes[k].weight;
				used[k] = true;
			}
		// A class weight of 2 and an instance weight of 0.5 give 1.
		if (instance)
			c[i] = c[i] * instance[i];
	}
	for (size_t k = 0; k < classes.size(); k++)
		if (!used[k])
			sink.error(("Warning: no training instance has the label " + number_text(classes[k].label) +
			            " of a -w option; its weight is not used\n")
			               .c_str());
	return c;
}
