// quelb train: the training file, the core's option words, the kept model
// core and the model file.
#include <cstring>
#include <string>
#include <vector>

#include "command_words.h"
#include "data_rows.h"
#include "kept_model.h"
#include "kernel_memory.h"
#include "model_commands.h"
#include "model_file.h"
#include "options.h"
#include "quelb_cli.h"

namespace {

const char *const usage_line = "Usage: quelb train [options] -p lambda,mu,theta training_file model_file\n";

const char *const usage_text =
	"Usage: quelb train [options] -p lambda,mu,theta training_file model_file\n"
	"trains on training_file as quelb does and writes the model to model_file;\n"
	"labels may be any finite numbers: two classes give one binary problem (the\n"
	"larger label positive unless the labels are -1 and +1), more give one\n"
	"problem per class against the rest.  The options are quelb's (quelb --help),\n"
	"-q and --kernel-memory included.\n";

} // namespace

int quelb_train_main(int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	command_words words;
	const std::string refusal = split_command_words(argc, argv, "skdgcet", true, &words);
	if (words.help)
	{
		fputs(usage_text, out);
		return quelb_exit_ok;
	}
	if (!refusal.empty())
		return refuse_command_line(refusal, usage_line, err);
	if (words.files.size() != 2)
		return refuse_command_line("Error: give a training file and a model file", usage_line, err);
	const char *training_file = words.files[0], *model_file = words.files[1];
	const std::string same = output_refusal(model_file, {{"training", training_file}});
	if (!same.empty())
		return refuse_command_line(same, usage_line, err);

	parameter p;
	bool quiet;
	if (parse_option_text(words.options.c_str(), &p, &quiet, false, program_sink(out, err)) != 0)
		return quelb_exit_usage;
	if (p.kernel_type < 0 || p.kernel_type > 3)
	{
		fputs(kept_model_message(KEPT_BAD_KERNEL), err);
		return quelb_exit_failed;
	}

	data_rows rows;
	if (!read_data_rows(training_file, &rows, true, err))
		return quelb_exit_failed;
	problem prob = problem();
	set_training_set(&prob, rows, words.parameters);

	if (words.kernel_memory > 0)
		set_kernel_memory(words.kernel_memory);
	kept_model *m = nullptr;
	int status;
	{
		core_messages messages(out, words.quiet);
		status = train_kept_model(&prob, &p, &m);
	}
	if (status != KEPT_OK)
	{
		fputs(kept_model_message(status), err);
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
	return quelb_exit_ok;
}
