// quelb: the command line, the two data files read straight into rows, the
// core's option words, checks and completion of the sets (options.h,
// training_input.h), the training core, and the predictions file.
//
// The command line is taken apart here only so far as to tell options from
// file names: the option words themselves go to the core's option parser
// as one text, so their meaning and defaults are exactly the module's.
// Only option words go into that text, never a file name.
#include "quelb_cli.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "command_words.h"
#include "data_rows.h"
#include "kernel_memory.h"
#include "model_commands.h"
#include "options.h"
#include "safe_output.h"
#include "sparse_text.h"
#include "thread_count.h"
#include "training_input.h"

namespace {

const char *const usage_line =
	"Usage: quelb [options] -p lambda,mu,theta training_file test_file [output_file]\n";

const char *const usage_text =
	"Usage: quelb [options] -p lambda,mu,theta training_file test_file [output_file]\n"
	"       quelb train [options] -p lambda,mu,theta training_file model_file\n"
	"       quelb predict [-q] test_file model_file [output_file]\n"
	"(quelb train --help and quelb predict --help tell more of these two)\n"
	"trains on training_file (labels -1 and +1; quelb train takes any), predicts\n"
	"every instance of test_file and prints the test accuracy; with output_file,\n"
	"writes one line \"label decision_value\" per test instance to it.  Data files\n"
	"hold one instance a line:\n"
	"label index:value index:value ... (1-based ascending indices)\n"
	"options:\n"
	"-p lambda,mu,theta : parameters (required)\n"
	QUELB_USAGE_SOLVERS
	"-k kernel_type: set type of kernel function (default 0) (solver 0 only)\n"
	QUELB_USAGE_KERNELS
	"-t times   : set the times to scan data for SVRG in each outer iteration (default 1)\n"
	QUELB_USAGE_TOLERANCE
	"%s"
	"--help     : print this text\n"
	"--version  : print the version\n"
	"Options come before the files; -- ends them.  num_features is the largest\n"
	"index of training_file.  Exit status: 0 done, 1 the run failed, 2 the\n"
	"command line is wrong (other training labels among it).\n";

// The module's training and prediction over the rows of the two files.
struct one_call
{
	problem prob = problem();
	model *result = nullptr;
	~one_call()
	{
		if (result)
			free_and_destroy_model(result);
		free(result);
		release_derived(&prob);
	}
};

// One "label decision_value" line per test instance, numbers in their
// shortest round-trip form.  The file is replaced only once written whole
// (safe_output.h): a failed write leaves what was there.
bool write_predictions(const char *path, const double *label, const double *value, size_t count,
                       std::FILE *err)
{
	char message[sparse_text_message_size];
	quelb_io::safe_output f;
	if (!f.open(path, message, sizeof message))
	{
		fprintf(err, "%s\n", message);
		return false;
	}
	char line[64];
	for (size_t i = 0; i < count && !f.failed(); i++)
	{
		char *p = std::to_chars(line, line + 28, label[i]).ptr;
		*p++ = ' ';
		p = std::to_chars(p, p + 28, value[i]).ptr;
		*p++ = '\n';
		f.write(line, size_t(p - line));
	}
	if (!f.commit(message, sizeof message))
	{
		fprintf(err, "%s\n", message);
		return false;
	}
	return true;
}

// The one-call form trains one problem of QUELB's own labels, -1 and +1:
// other labels would give a model without meaning.  Names the first other
// label and returns false.
bool binary_labels(const char *path, const data_rows &rows, std::FILE *err)
{
	for (int i = 0; i < rows.l; i++)
	{
		if (rows.y[i] == 1 || rows.y[i] == -1)
			continue;
		char label[32];
		*std::to_chars(label, label + sizeof label - 1, rows.y[i]).ptr = '\0';
		fprintf(err,
		        "Error: %s: label %s of instance %d is not -1 or +1; this form trains on labels -1 and +1 "
		        "(quelb train takes any labels)\n",
		        path, label, i + 1);
		return false;
	}
	return true;
}

// A one-call line begins with its options: a first word that is no option
// but is followed by one is a command mistyped (or files put before the
// options), not a file name.  Without any option the line is taken as a
// one-call line that lacks -p.
bool mistyped_command(int argc, char *argv[])
{
	if (argv[1][0] == '-' && argv[1][1] != '\0')
		return false;
	for (int i = 2; i < argc && strcmp(argv[i], "--") != 0; i++)
		if (argv[i][0] == '-' && argv[i][1] != '\0')
			return true;
	return false;
}

int run(int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	if (argc <= 1)
	{
		fprintf(err, usage_text, kernel_memory_usage);
		return quelb_exit_usage;
	}
	if (strcmp(argv[1], "--version") == 0)
	{
		fputs("quelb " QUELB_VERSION "\n", out);
		return quelb_exit_ok;
	}
	if (strcmp(argv[1], "train") == 0)
		return quelb_train_main(argc - 1, argv + 1, out, err);
	if (strcmp(argv[1], "predict") == 0)
		return quelb_predict_main(argc - 1, argv + 1, out, err);
	if (mistyped_command(argc, argv))
		return refuse_command_line(std::string("Error: unknown command ") + argv[1] +
		                               ": the commands are train and predict, and the one-call form begins "
		                               "with its options",
		                           usage_line, err);
	command_words cl;
	std::string refusal = split_command_words(argc, argv, "skdgcet", true, &cl);
	if (cl.help)
	{
		fprintf(out, usage_text, kernel_memory_usage);
		return quelb_exit_ok;
	}
	if (refusal.empty() && (cl.files.size() < 2 || cl.files.size() > 3))
		refusal = "Error: give a training file and a test file, and optionally an output file";
	if (refusal.empty() && cl.files.size() == 3)
		refusal = output_refusal(cl.files[2], {{"training", cl.files[0]}, {"test", cl.files[1]}});
	if (!refusal.empty())
		return refuse_command_line(refusal, usage_line, err);

	// Read straight into the rows the core trains on: the data is held once.
	data_rows training, test;
	if (!read_data_rows(cl.files[0], &training, false, err))
		return quelb_exit_failed;
	if (!binary_labels(cl.files[0], training, err))
		return quelb_exit_usage;
	if (!read_data_rows(cl.files[1], &test, false, err))
		return quelb_exit_failed;

	if (cl.kernel_memory > 0)
		set_kernel_memory(cl.kernel_memory);
	// The module's option words, checks and messages, each kind to its
	// own stream.
	const message_sink sink = program_sink(out, err);
	parameter param;
	bool quiet;
	if (parse_option_text(cl.options.c_str(), &param, &quiet, false, sink) != 0)
	{
		sink.error(quelb_usage_text);
		return quelb_exit_failed;
	}
	if (const char *refusal = kernel_refusal(param))
	{
		sink.error(refusal);
		return quelb_exit_failed;
	}
	one_call call;
	{
		core_messages messages(out, quiet);
		// The training file's largest index is the feature count.
		problem &prob = call.prob;
		set_training_set(&prob, training, cl.parameters);
		prob.l_test = test.l;
		prob.y_test = test.y;
		prob.x_test = test.x;
		if (!complete_rows(&param, &prob, training.nnz, test.nnz, sink))
			return quelb_exit_failed;
		call.result = train(&prob, &param);
		if (!call.result)
		{
			sink.error("Error: not enough memory to train the model\n");
			return quelb_exit_failed;
		}
	}
	if (cl.files.size() == 3 &&
	    !write_predictions(cl.files[2], call.result->pre, call.result->pre_value, (size_t)test.l, err))
		return quelb_exit_failed;
	return quelb_exit_ok;
}

} // namespace

int quelb_main(int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	try
	{
		const call_threads threads;  // one count for every stage of the run
		return run(argc, argv, out, err);
	}
	catch (const std::bad_alloc &)
	{
		fputs("Error: not enough memory\n", err);
	}
	catch (const std::exception &e)
	{
		fprintf(err, "Error: internal failure: %s\n", e.what());
	}
	catch (...)
	{
		fputs("Error: internal failure\n", err);
	}
	return quelb_exit_failed;
}
