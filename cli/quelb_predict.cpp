// quelb predict: the model file, the test file, the kept model's
// prediction, the accuracy line and the predictions file.
#include <cstdlib>
#include <string>
#include <vector>

#include "command_words.h"
#include "data_rows.h"
#include "exact_double.h"
#include "kept_model.h"
#include "kept_probability.h"
#include "model_commands.h"
#include "option_word.h"
#include "model_file.h"
#include "quelb_cli.h"
#include "safe_output.h"

namespace {

const char *const usage_line = "Usage: quelb predict [-q] test_file model_file [output_file]\n";

const char *const usage_text =
	"Usage: quelb predict [-q] test_file model_file [output_file]\n"
	"predicts every instance of test_file with the model that quelb train wrote\n"
	"to model_file and prints the accuracy (not with -q); with output_file,\n"
	"writes one line per test instance: the predicted label, then the decision\n"
	"value of each binary problem (one per class, in ascending label order, with\n"
	"more than two classes).  Features of test_file beyond the model's are zero\n"
	"to the model; a warning line says when there are any.\n"
	"-b 1 : probability estimates (a model of quelb train -b 1): output_file begins\n"
	"     with a line 'labels' and the labels in ascending order, and each\n"
	"     instance's line holds the predicted label, then its probability of each\n"
	"     of those classes.\n";

// Owns the model that quelb_predict_main reads, so every return after the read frees it without a
// call of its own.
struct model_holder
{
	kept_model *m = nullptr;
	~model_holder() { free_kept_model(m); }
};

} // namespace

// The lines of the output file: label, then the P decision values.
std::string prediction_lines(const std::vector<double> &label, const std::vector<double> &value, int P)
{
	const size_t l = label.size();
	std::string text;
	// A guess of 12 characters per number, separator included: 100 instances with P = 1 reserve
	// 2400. Longer numbers only make the string grow again.
	text.reserve(l * (size_t)(P + 1) * 12);
	char number[exact_double_max_text];
	for (size_t i = 0; i < l; i++)
	{
		text.append(number, put_exact_double(number, label[i]));
		for (int k = 0; k < P; k++)
		{
			text += ' ';
			// The values lie problem by problem, not instance by instance: with l = 3, problem 1
			// of instance 2 is at 1 * 3 + 2 = 5.
			text.append(number, put_exact_double(number, value[(size_t)k * l + i]));
		}
		text += '\n';
	}
	return text;
}

// The output file of -b 1: the labels, then each instance's predicted label
// and its probability of each class.
std::string probability_lines(const kept_model *m, const std::vector<double> &label, const std::vector<double> &value)
{
	const int l = (int)label.size();
	// One block of l probabilities per class, the layout in which prediction_lines reads its
	// values. The size_t cast comes first so that the product is not formed in int.
	std::vector<double> probability((size_t)l * m->nr_class);
	kept_model_probabilities(m, value.data(), l, probability.data());
	std::string text = "labels";
	char number[exact_double_max_text];
	for (int c = 0; c < m->nr_class; c++)
	{
		text += ' ';
		text.append(number, put_exact_double(number, m->label[c]));
	}
	text += '\n';
	// The class count stands in for P here, so each line gets one column per class, in the order
	// of the header line, and not one per binary problem.
	return text + prediction_lines(label, probability, m->nr_class);
}

int read_predict_command(int argc, char *argv[], const char *help_text, const char *usage_line,
                         predict_command *c, std::FILE *out, std::FILE *err)
{
	command_words &words = c->words;
	const std::string refusal = split_command_words(argc, argv, "", false, &words);
	// Help is looked at before the refusal, so a line that asks for help gets it even when the
	// split also found something wrong.
	if (words.help)
	{
		fputs(help_text, out);
		return quelb_exit_ok;
	}
	if (!refusal.empty())
		return refuse_command_line(refusal, usage_line, err);
	if (words.files.size() < 2 || words.files.size() > 3)
		return refuse_command_line("Error: give a test file and a model file, and optionally an output file",
		                           usage_line, err);
	c->test_file = words.files[0];
	c->model_file = words.files[1];
	c->output_file = words.files.size() == 3 ? words.files[2] : nullptr;
	// Writing the predictions would otherwise replace the test file or the model. Without an
	// output file there is nothing to compare, and the string stays empty.
	const std::string same =
		c->output_file ? output_refusal(c->output_file, {{"test", c->test_file}, {"model", c->model_file}}) : "";
	if (!same.empty())
		return refuse_command_line(same, usage_line, err);
	// The exit statuses are 0, 1 and 2, so a negative value can only mean that the run goes on;
	// the caller tests for early >= 0.
	return -1;
}

void warn_unseen_features(const char *test_file, int n, int model_n, std::FILE *err)
{
	// Equal counts are silent: with model_n = 10, a largest index of 10 prints nothing and 12
	// prints the warning.
	if (n > model_n)
		fprintf(err,
		        "Warning: %s holds feature indices up to %d, beyond the %d features the model was trained on "
		        "(to the model those features are zero)\n",
		        test_file, n, model_n);
}

// Works in the order command line, model, test file, prediction, accuracy, output file. The output
// is written last, so a failure in an earlier stage leaves an existing output file as it was.
int quelb_predict_main(int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	predict_command c;
	// A copy of the pointers, because taking -b out erases elements and argv itself is to stay as
	// it is.
	std::vector<char *> args(argv, argv + argc);
	bool probability = false;
	// This has to come before read_predict_command, which splits the line with no value letters
	// and so does not know that -b is followed by a value.
	const std::string probability_refusal = take_probability_option(&args, "", &probability);
	if (!probability_refusal.empty())
		return refuse_command_line(probability_refusal, usage_line, err);
	const int early = read_predict_command((int)args.size(), args.data(), usage_text, usage_line, &c, out, err);
	if (early >= 0)
		return early;
	const command_words &words = c.words;
	const char *test_file = c.test_file, *model_file = c.model_file, *output_file = c.output_file;

	model_holder model;
	char error[model_file_message_size];
	model.m = read_model_file(model_file, error, sizeof error);
	if (!model.m)
	{
		fprintf(err, "%s\n", error);
		return quelb_exit_failed;
	}
	// Asked before the test file is read, so a model without estimates is refused without the cost
	// of reading the data.
	if (probability && !model.m->prob_A)
	{
		fprintf(err, "Error: %s holds no probability estimates: train it with quelb train -b 1\n", model_file);
		return quelb_exit_failed;
	}
	data_rows rows;
	if (!read_data_rows(test_file, &rows, false, err))
		return quelb_exit_failed;
	// Features the model never saw are zero to it: said once, not refused.
	warn_unseen_features(test_file, rows.n, model.m->n, err);

	const int P = model.m->nr_problem;
	std::vector<double> label((size_t)rows.l), value((size_t)rows.l * P);
	if (predict_kept_model(model.m, rows.x, rows.l, label.data(), value.data()) != KEPT_OK)
	{
		fputs("Error: not enough memory to predict\n", err);
		return quelb_exit_failed;
	}
	// With no instances there is no accuracy to report, but the output file is still written
	// below: empty, or with -b 1 just the line of labels.
	if (rows.l > 0)
	{
		core_messages messages(out, words.quiet);
		report_accuracy(label.data(), rows.y, rows.l);
	}
	if (!output_file)
		return quelb_exit_ok;
	const std::string text =
		probability ? probability_lines(model.m, label, value) : prediction_lines(label, value, P);
	if (!quelb_io::write_whole(output_file, text.data(), text.size(), error, sizeof error))
	{
		fprintf(err, "%s\n", error);
		return quelb_exit_failed;
	}
	return quelb_exit_ok;
}
