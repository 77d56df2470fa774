// The program's kept-model commands, beside the one-call form:
//
//     quelb train [options] -p lambda,mu,theta training_file model_file
//     quelb predict [-q] test_file model_file [output_file]
//
// train reads the training file, trains as the one-call form trains (the
// module's options, checks and training messages), and writes the model
// file (model_file.h).  predict reads the model file and the test file,
// prints the test accuracy unless -q, and with output_file writes one line
// per test instance: the predicted label, then the decision values (one per
// binary problem, in ascending label order with more than two classes), in
// the shortest form that reads back to the same bits.  Files are written
// through a temporary renamed over the target; an output that is one of
// the inputs is refused.  Exit statuses as quelb_cli.h.
#ifndef QUELB_MODEL_COMMANDS_H
#define QUELB_MODEL_COMMANDS_H

#include <cstdio>
#include <string>
#include <vector>

#include "QUELB.h"
#include "kept_options.h"
#include "kept_model.h"

// argv[0] is the command's name ("train", "predict").
int quelb_train_main(int argc, char *argv[], std::FILE *out, std::FILE *err);
int quelb_predict_main(int argc, char *argv[], std::FILE *out, std::FILE *err);

#include "command_words.h"
#include "instance_weights.h"

// The option words as every front end reads them (solver, kernel and their
// values, with the defaults and rules) into *out; prints only a refusal,
// to err.  False when it refused them.  With kept, the kept-model words
// (-B) are read into it too.
bool module_parameters(const std::string &options, parameter *out, std::FILE *err, kept_options *kept = nullptr);

// The command line of a train command (quelb's, quelb-mpi's): its words
// with --checkpoint and the class weights (-wLABEL weight), the two files, an output that is the input refused,
// the option words and the kernel's range.  Returns -1 when the run goes
// on with *c; otherwise the exit status, after the help text (help_text,
// then help_more when not null) went to out or the refusal to err.
struct train_command
{
	command_words words;
	const char *checkpoint_path = nullptr;
	const char *training_file = nullptr;
	const char *model_file = nullptr;
	parameter param;
	kept_options kept;
	std::vector<class_weight> class_weights;  // from -wLABEL weight
};
int read_train_command(int argc, char *argv[], const char *help_text, const char *help_more, const char *usage_line,
                       train_command *c, std::FILE *out, std::FILE *err);

// The same for a predict command: the words, the test and model files and
// the optional output file, which must be neither.
struct predict_command
{
	command_words words;
	const char *test_file = nullptr;
	const char *model_file = nullptr;
	const char *output_file = nullptr;  // null when not given
};
int read_predict_command(int argc, char *argv[], const char *help_text, const char *usage_line,
                         predict_command *c, std::FILE *out, std::FILE *err);

// The one warning line of test data with feature indices up to n beyond
// the model's model_n features (which are zero to the model).
void warn_unseen_features(const char *test_file, int n, int model_n, std::FILE *err);

// predict's output lines for the instances of label (P decision values
// each, problem k's of instance i at value[k * label.size() + i]).
std::string prediction_lines(const std::vector<double> &label, const std::vector<double> &value, int P);

// predict -b 1's output: the line "labels" with the classes, then per
// instance its predicted label and its probability of each class.
std::string probability_lines(const kept_model *m, const std::vector<double> &label, const std::vector<double> &value);

#endif
