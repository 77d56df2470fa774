// quelb train: the training file, the module's option parser, the kept
// model core and the model file.
#include <cstring>
#include <string>
#include <vector>

#include "QUELB_gateway.h"
#include "checkpoint_file.h"
#include "command_words.h"
#include "data_rows.h"
#include "hoststub.h"
#include "kept_model.h"
#include "model_commands.h"
#include "model_file.h"
#include "quelb_cli.h"

namespace {

const char *const usage_line = "Usage: quelb train [options] -p lambda,mu,theta training_file model_file\n";

const char *const usage_text =
	"Usage: quelb train [options] -p lambda,mu,theta training_file model_file\n"
	"trains on training_file as quelb does and writes the model to model_file;\n"
	"labels may be any finite numbers: two classes give one binary problem (the\n"
	"larger label positive unless the labels are -1 and +1), more give one\n"
	"problem per class against the rest.  The options are quelb's (quelb --help),\n"
	"-q included.\n";

std::FILE *refusals;

// The option parser prints only refusals.
void to_refusals(const char *, const char *text)
{
	fputs(text, refusals);
}

const char *const checkpoint_usage =
	"For the trust region method (-s 1):\n"
	"--checkpoint FILE : save the state after each accepted step to FILE; started\n"
	"     again with the same inputs, training goes on from it to the same model\n"
	"     (FILE is removed once the model is written)\n";

} // namespace

// The module's own reading of the option words: solver, kernel and their
// values, with its defaults and rules.  False when it refused them.
bool module_parameters(const std::string &options, parameter *out, std::FILE *err)
{
	hoststub::array words = hoststub::chars(options);
	const mxArray *prhs[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, words.get()};
	refusals = err;
	hoststub::set_console_hook(to_refusals);
	const int status = parse_command_line(options.empty() ? 5 : 6, prhs);
	hoststub::set_console_hook(nullptr);
	set_print_string_function(nullptr);
	*out = param;
	return status == 0;
}

int quelb_train_main(int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	std::vector<char *> args(argv, argv + argc);
	const char *checkpoint_path;
	std::string refusal = take_checkpoint_option(&args, "skdgcet", &checkpoint_path);
	command_words words;
	if (refusal.empty())
		refusal = split_command_words((int)args.size(), args.data(), "skdgcet", true, &words);
	if (words.help)
	{
		fputs(usage_text, out);
		fputs(checkpoint_usage, out);
		return quelb_exit_ok;
	}
	if (!refusal.empty())
		return refuse_command_line(refusal, usage_line, err);
	if (words.files.size() != 2)
		return refuse_command_line("Error: give a training file and a model file", usage_line, err);
	const char *training_file = words.files[0], *model_file = words.files[1];
	if (!output_is_new(model_file, {training_file}, err))
		return quelb_exit_failed;

	parameter p;
	if (!module_parameters(words.options, &p, err))
		return quelb_exit_usage;
	if (p.kernel_type < 0 || p.kernel_type > 3)
	{
		fputs(kept_model_message(KEPT_BAD_KERNEL), err);
		return quelb_exit_failed;
	}
	if (!checkpoint_refusal(checkpoint_path, p).empty())
		return refuse_command_line(checkpoint_refusal(checkpoint_path, p), usage_line, err);

	data_rows rows;
	if (!read_data_rows(training_file, &rows, true, err))
		return quelb_exit_failed;
	problem prob = problem();
	set_training_set(&prob, rows, words.parameters);

	kept_model *m = nullptr;
	int status;

	const std::string fingerprint = checkpoint_fingerprint(rows.l, rows.n, rows.nnz, words.parameters, p);
	checkpoint_file checkpoint(checkpoint_path ? checkpoint_path : "", fingerprint, true);
	std::string message;
	if (checkpoint_path && !checkpoint.load(&message))
	{
		fprintf(err, "%s\n", message.c_str());
		return quelb_exit_failed;
	}
	{
		core_messages messages(out, words.quiet);
		tron_checkpoint_scope scope(checkpoint_path ? &checkpoint : nullptr);
		status = train_kept_model(&prob, &p, &m);
	}
	if (status != KEPT_OK)
	{
		fputs(kept_model_message(status), err);
		return quelb_exit_failed;
	}
	if (!checkpoint.good())
	{
		free_kept_model(m);
		fprintf(err, "%s\n", checkpoint.message().c_str());
		return quelb_exit_failed;
	}
	char error[model_file_message_size];
	status = write_model_file(model_file, m, error, sizeof error);
	free_kept_model(m);
	if (status != MODEL_FILE_OK)
	{
		fprintf(err, "%s\n", error);
		return quelb_exit_failed;
	}
	if (checkpoint_path)
		checkpoint.remove();
	return quelb_exit_ok;
}
