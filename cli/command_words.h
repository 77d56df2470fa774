// The command line of the kept-model commands taken apart into the
// module's option words, the three parameters and the file names, with the
// one-call form's rules: options first, "--" before a file name that begins
// with '-', each value one word.
#ifndef QUELB_COMMAND_WORDS_H
#define QUELB_COMMAND_WORDS_H

#include <cstdio>
#include <string>
#include <vector>

#include "message_sink.h"

struct command_words
{
	std::string options;  // option words for the module, separated by spaces
	bool quiet = false;
	double parameters[3] = {0, 0, 0};
	bool have_parameters = false;
	bool help = false;
	double kernel_memory = 0;  // MiB from --kernel-memory, 0 when not given
	std::vector<const char *> files;
};

// When argv[*i] is "--kernel-memory": takes its value (a positive number of
// MiB) into *mib, advances *i past it and returns true; *refusal then holds
// the "Error: " line when the value is missing or wrong, else stays empty.
bool kernel_memory_word(int argc, char *argv[], int *i, double *mib, std::string *refusal);

// The usage line of --kernel-memory.
extern const char *const kernel_memory_usage;

// Splits argv[1..] (argv[0] is the command).  value_letters are the option
// letters that take a value, with_parameters whether -p is one of them (a
// training command, which takes --kernel-memory as well).
// Returns an empty string, or the "Error: " line that refuses the line.
std::string split_command_words(int argc, char *argv[], const char *value_letters, bool with_parameters,
                                command_words *words);

// Prints the refusal and the usage line; returns quelb_exit_usage.
int refuse_command_line(const std::string &refusal, const char *usage, std::FILE *err);

// The program's messages by kind: training output to out, errors to err,
// each flushed as it comes.
message_sink program_sink(std::FILE *out, std::FILE *err);

// The core's messages go to out, or nowhere (quiet), while one lives.
struct core_messages
{
	core_messages(std::FILE *out, bool quiet);
	~core_messages();
	core_messages(const core_messages &) = delete;
	core_messages &operator=(const core_messages &) = delete;
};

// An input file of a command line and its role there ("training", "test",
// "model").
struct input_file
{
	const char *role;
	const char *path;
};

// The refusal of an output file that is one of the inputs (by any name),
// naming both, or an empty string.  A wrong command line, like the others:
// nothing has been read yet.
std::string output_refusal(const char *output, const std::vector<input_file> &inputs);

#endif
