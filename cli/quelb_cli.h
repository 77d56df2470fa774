// The command-line program quelb, as a function the tests can call in
// process:
//
//     quelb [options] -p lambda,mu,theta training_file test_file [output_file]
//
// It reads both files, trains through the option words, checks and
// messages the QUELB module uses (so every one of them is the module's),
// shows the training messages live on `out`, and writes the
// predicted labels and decision values, one "label decision_value" line per
// test instance, to output_file, which replaces an existing file only
// once written whole; an output_file that names one of the input files is
// refused before anything is read, and training labels other than -1 and
// +1 (this form trains QUELB's binary problem) once the training file is.
// Usage text, refusals and every "Error: " line go to `err`.
#ifndef QUELB_CLI_H
#define QUELB_CLI_H

#include <cstdio>

// Exit statuses.
const int quelb_exit_ok = 0;
const int quelb_exit_failed = 1;  // a file, the module or the output refused the run
const int quelb_exit_usage = 2;   // the command line itself is wrong (for the data it names too)

// Runs one command line (argv[0] is the program name).  Returns the exit
// status; never throws.  Not reentrant: the module's state is global.
int quelb_main(int argc, char *argv[], std::FILE *out, std::FILE *err);

#endif
