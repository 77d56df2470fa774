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

// argv[0] is the command's name ("train", "predict").
int quelb_train_main(int argc, char *argv[], std::FILE *out, std::FILE *err);
int quelb_predict_main(int argc, char *argv[], std::FILE *out, std::FILE *err);

// The module's own reading of train's option words (solver, kernel and
// their values, with its defaults and rules) into *out; prints only its
// refusal, to err.  False when it refused them.
bool module_parameters(const std::string &options, parameter *out, std::FILE *err);

// predict's output lines for the instances of label (P decision values
// each, problem k's of instance i at value[k * label.size() + i]).
std::string prediction_lines(const std::vector<double> &label, const std::vector<double> &value, int P);

#endif
