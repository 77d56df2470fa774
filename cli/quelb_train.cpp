// quelb train: the training file, the core's option words, the kept model
// core and the model file.
#include <cstring>
#include <string>
#include <vector>

#include "checkpoint_file.h"
#include "command_words.h"
#include "data_rows.h"
#include "instance_weights.h"
#include "kept_bias.h"
#include "kept_model.h"
#include "kernel_memory.h"
#include "model_commands.h"
#include "model_file.h"
#include "options.h"
#include "kept_probability.h"
#include "option_word.h"
#include "quelb_cli.h"

namespace {

const char *const usage_line = "Usage: quelb train [options] -p lambda,mu,theta training_file model_file\n";

// Printed by fputs and not as a format, so a percent sign in this text would stand for itself.
const char *const usage_text =
	"Usage: quelb train [options] -p lambda,mu,theta training_file model_file\n"
	"trains on training_file as quelb does and writes the model to model_file;\n"
	"labels may be any finite numbers: two classes give one binary problem (the\n"
	"larger label positive unless the labels are -1 and +1), more give one\n"
	"problem per class against the rest.  The options are quelb's (quelb --help),\n"
	"-q and --kernel-memory included, and\n"
	QUELB_USAGE_KEPT
	"-b 1 : also fit probability estimates, one sigmoid per binary problem over\n"
	"     the decision values of a 5-fold cross-validation (quelb predict -b 1)\n"
	"-wLABEL weight : multiply the loss of the instances of class LABEL by weight\n"
	"     (at least 0; repeatable, as in -w1 5 -w-1 0.5; other classes weigh 1)\n";

// Kept apart from usage_text because read_train_command prints it only for a caller that passes it
// as help_more.
const char *const checkpoint_usage =
	"For the trust region method (-s 1):\n"
	"--checkpoint FILE : save the state after each accepted step to FILE; started\n"
	"     again with the same inputs, training goes on from it to the same model\n"
	"     (FILE is removed once the model is written)\n";

} // namespace

// The option words as every front end reads them; prints only a refusal,
// to err.
bool module_parameters(const std::string &options, parameter *out, std::FILE *err, kept_options *kept)
{
	// The quiet flag found by this parse is dropped; quelb_train_main uses the one in its
	// command_words. Both message kinds go to err, which keeps the parse out of the program's
	// normal output.
	bool quiet;
	return parse_option_text(options.c_str(), out, &quiet, false, program_sink(err, err), kept) == 0;
}

int read_train_command(int argc, char *argv[], const char *help_text, const char *help_more, const char *usage_line,
                       train_command *c, std::FILE *out, std::FILE *err)
{
	std::vector<char *> args(argv, argv + argc);
	// The checkpoint and class weight options are taken out before the split, which passes its
	// option words on to the module. Each step runs only while refusal is empty, so after an early
	// refusal words.help is still false and the refusal is what gets printed.
	std::string refusal = take_checkpoint_option(&args, "skdgcetB", &c->checkpoint_path);
	if (refusal.empty())
		refusal = take_class_weights(&args, 1, &c->class_weights);
	command_words &words = c->words;
	if (refusal.empty())
		refusal = split_command_words((int)args.size(), args.data(), "skdgcetB", true, &words);
	if (words.help)
	{
		fputs(help_text, out);
		if (help_more)
			fputs(help_more, out);
		return quelb_exit_ok;
	}
	if (!refusal.empty())
		return refuse_command_line(refusal, usage_line, err);
	if (words.files.size() != 2)
		return refuse_command_line("Error: give a training file and a model file", usage_line, err);
	c->training_file = words.files[0];
	c->model_file = words.files[1];
	const std::string same = output_refusal(c->model_file, {{"training", c->training_file}});
	if (!same.empty())
		return refuse_command_line(same, usage_line, err);
	// The parser has already printed its own message, so this returns the usage status without
	// adding the usage line.
	if (!module_parameters(words.options, &c->param, err, &c->kept))
		return quelb_exit_usage;
	// Only kernel types 0 to 3 can be kept in a model; 4, for example, ends here, before the
	// training file is opened.
	if (c->param.kernel_type < 0 || c->param.kernel_type > 3)
	{
		fputs(kept_model_message(KEPT_BAD_KERNEL), err);
		return quelb_exit_failed;
	}
	return -1;
}

int quelb_train_main(int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	train_command c;
	std::vector<char *> args(argv, argv + argc);
	bool probability = false;
	// Goes first so that -b and its value are gone from args when read_train_command collects the
	// option words.
	const std::string probability_refusal = take_probability_option(&args, "skdgcetB", &probability);
	if (!probability_refusal.empty())
		return refuse_command_line(probability_refusal, usage_line, err);
	const int early =
		read_train_command((int)args.size(), args.data(), usage_text, checkpoint_usage, usage_line, &c, out, err);
	if (early >= 0)
		return early;
	const command_words &words = c.words;
	const char *checkpoint_path = c.checkpoint_path, *training_file = c.training_file, *model_file = c.model_file;
	const parameter &p = c.param;
	// This check depends on the parsed parameters, so it can only run once read_train_command has
	// filled c.param. It still comes before any data is read.
	if (!checkpoint_refusal(checkpoint_path, p).empty())
		return refuse_command_line(checkpoint_refusal(checkpoint_path, p), usage_line, err);

	data_rows rows;
	// Norms are asked for here, unlike in the one-call form, and set_training_set hands them to
	// prob as x_norm.
	if (!read_data_rows(training_file, &rows, true, err))
		return quelb_exit_failed;
	problem prob = problem();
	// prob only borrows the arrays of rows, so rows must outlive the training call.
	set_training_set(&prob, rows, words.parameters);
	// Declared at function level because prob.weights points into this vector until training is
	// over. When it is empty, prob.weights keeps the null from problem().
	const std::vector<double> weights =
		combine_weights(prob.y, prob.l, c.class_weights, nullptr, program_sink(err, err));
	if (!weights.empty())
		prob.weights = weights.data();

	if (words.kernel_memory > 0)
		set_kernel_memory(words.kernel_memory);
	kept_model *m = nullptr;
	int status;

	// A bias that does not apply becomes 0, and this one value goes into both the fingerprint and
	// the training call, so the two cannot disagree.
	const double bias = bias_applies(p, c.kept.bias) ? c.kept.bias : 0;
	// The class weights are appended as text because checkpoint_fingerprint is not given them.
	const std::string fingerprint = checkpoint_fingerprint(rows.l, rows.n, rows.nnz, words.parameters, p, bias) +
	                                class_weights_text(c.class_weights);
	// The object exists even without --checkpoint; the load, the scope and the removal each test
	// checkpoint_path instead.
	checkpoint_file checkpoint(checkpoint_path ? checkpoint_path : "", fingerprint, true);
	std::string message;
	if (checkpoint_path && !checkpoint.load(&message))
	{
		fprintf(err, "%s\n", message.c_str());
		return quelb_exit_failed;
	}
	{
		// The block ends both the message routing and the checkpoint scope as soon as training
		// returns, before its status is looked at.
		core_messages messages(out, words.quiet);
		tron_checkpoint_scope scope(checkpoint_path ? &checkpoint : nullptr);
		status = train_kept_model_bias(&prob, &p, bias, probability, &m);
	}
	if (status != KEPT_OK)
	{
		fputs(kept_model_message(status), err);
		return quelb_exit_failed;
	}
	// Trouble with the checkpoint fails the run even though a model was trained: the model is
	// freed and model_file is not written.
	if (!checkpoint.good())
	{
		free_kept_model(m);
		fprintf(err, "%s\n", checkpoint.message().c_str());
		return quelb_exit_failed;
	}
	char error[model_file_message_size];
	status = write_model_file(model_file, m, error, sizeof error);
	// Freed before the status is tested, so the failing and the successful path share one release.
	free_kept_model(m);
	if (status != MODEL_FILE_OK)
	{
		fprintf(err, "%s\n", error);
		return quelb_exit_failed;
	}
	// Removed only after the model file is written. If that write fails, the saved state is still
	// there for another run to go on from.
	if (checkpoint_path)
		checkpoint.remove();
	return quelb_exit_ok;
}
