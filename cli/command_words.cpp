// The kept-model commands' command line, data rows and message sink (see
// command_words.h).
#include "command_words.h"

#include <cstdlib>
#include <cstring>

#include "QUELB.h"
#include "kernel_memory.h"
#include "quelb_cli.h"
#include "same_file.h"

namespace {

// "lambda,mu,theta": three numbers as strtod reads them, nothing else.
bool parse_parameters(const char *text, double values[3])
{
	const char *p = text;
	for (int k = 0; k < 3; k++)
	{
		char *end;
		values[k] = strtod(p, &end);
		// Each number must end exactly at its separator: a comma after the first two, the end of
		// the text after the third. "1,0.5,2" passes; "1,2" fails at the second number, where a
		// comma is missing, and "1,2,3," fails at the third. After a failure, values may already
		// be partly overwritten.
		if (end == p || *end != (k < 2 ? ',' : '\0'))
			return false;
		p = end + 1;
	}
	return true;
}

// The print callbacks receive only a text, so their streams are kept here. program_sink() and
// core_messages both set message_file, and the latest call decides where messages go.
std::FILE *message_file;
std::FILE *error_file;

void print_to_file(const char *text)
{
	fputs(text, message_file);
	fflush(message_file);
}

void print_error(const char *text)
{
	fputs(text, error_file);
	fflush(error_file);
}

void print_nothing(const char *) {}

} // namespace

const char *const kernel_memory_usage =
	"--kernel-memory MiB : memory for kernel values (default 3/4 of what is available);\n"
	"             beyond it, kernel rows are computed as training needs them\n";

// True means the word was this option, even when its value is missing or bad, so the caller must
// look at *refusal as well. *i is left on the value, and the caller's own loop step moves past it.
bool kernel_memory_word(int argc, char *argv[], int *i, double *mib, std::string *refusal)
{
	if (strcmp(argv[*i], "--kernel-memory") != 0)
		return false;
	if (*i + 1 == argc)
	{
		*refusal = "Error: option --kernel-memory needs a value";
		return true;
	}
	const char *value = argv[++*i];
	if (!parse_kernel_memory(value, mib))
		*refusal = std::string("Error: --kernel-memory needs a positive number of MiB, not '") + value + "'";
	return true;
}

std::string split_command_words(int argc, char *argv[], const char *value_letters, bool with_parameters,
                                command_words *w)
{
	int i = 1;
	bool options_ended = false;
	for (; i < argc; i++)
	{
		const char *word = argv[i];
		// A lone "-" ends the options and is taken as a file name.
		if (word[0] != '-' || word[1] == '\0')
			break;
		if (strcmp(word, "--") == 0)
		{
			options_ended = true;
			++i;
			break;
		}
		if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0)
		{
			w->help = true;
			return "";
		}
		// The kernel budget is a training word: elsewhere it is unknown.
		std::string refusal;
		// This has to come before the letter check below, which refuses every word longer than a
		// dash and one letter.
		if (with_parameters && kernel_memory_word(argc, argv, &i, &w->kernel_memory, &refusal))
		{
			if (!refusal.empty())
				return refusal;
			continue;
		}
		const char letter = word[1];
		const bool takes_value = (with_parameters && letter == 'p') || strchr(value_letters, letter);
		// A value joined to its letter, as in "-s1", is refused as unknown; it must be a word of
		// its own.
		if (word[2] != '\0' || letter == '\0' || (letter != 'q' && !takes_value))
			return std::string("Error: unknown option ") + word;
		if (letter == 'q')
		{
			w->quiet = true;
			w->options += w->options.empty() ? "-q" : " -q";
			continue;
		}
		if (i + 1 == argc)
			return std::string("Error: option ") + word + " needs a value";
		// The next word is taken whatever it begins with, so a negative first number, as in "-p
		// -1,2,3", is not mistaken for an option.
		const char *value = argv[++i];
		if (letter == 'p')
		{
			if (!parse_parameters(value, w->parameters))
				return std::string("Error: -p needs three numbers lambda,mu,theta, not '") + value + "'";
			w->have_parameters = true;
			continue;
		}
		// The module splits its option string at spaces.
		if (value[0] == '\0' || strchr(value, ' '))
			return std::string("Error: the value of ") + word + " must be one word, not '" + value + "'";
		// Options are gathered in the order given, so "-s 1 -q" becomes the string "-s 1 -q",
		// while -p and --kernel-memory go to their own fields.
		w->options += (w->options.empty() ? "" : " ") + std::string(word) + " " + value;
	}
	for (; i < argc; i++)
	{
		const char *word = argv[i];
		if (!options_ended && word[0] == '-' && word[1] != '\0')
			return std::string("Error: option ") + word +
			       " after the files: options come first (-- before a file name that begins with '-')";
		w->files.push_back(word);
	}
	// Checked only after all words are read; a request for help has returned long before and needs
	// no -p.
	if (with_parameters && !w->have_parameters)
		return "Error: missing -p lambda,mu,theta";
	return "";
}

int refuse_command_line(const std::string &refusal, const char *usage, std::FILE *err)
{
	fprintf(err, "%s\n%sRun 'quelb --help' for the options.\n", refusal.c_str(), usage);
	return quelb_exit_usage;
}

message_sink program_sink(std::FILE *out, std::FILE *err)
{
	// The returned functions write to these streams, which must stay open for as long as the sink
	// is used.
	message_file = out;
	error_file = err;
	return {print_to_file, print_error};
}

core_messages::core_messages(std::FILE *out, bool quiet)
{
	message_file = out;
	set_print_string_function(quiet ? print_nothing : print_to_file);
}

core_messages::~core_messages()
{
	// The print function is one global setting, so the end of any core_messages object also undoes
	// the setting of another still alive.
	set_print_string_function(nullptr);
}

std::string output_refusal(const char *output, const std::vector<input_file> &inputs)
{
	// The first input found to be the same file as the output is the one named; an empty string
	// means there is no clash.
	for (const input_file &input : inputs)
		if (quelb_io::same_file(output, input.path))
			return std::string("Error: the output file ") + output + " is the " + input.role + " file " +
			       input.path + ": give another output file";
	return "";
}
