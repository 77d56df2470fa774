// quelb train -b 1 and quelb predict -b 1: the training text and the model
// are those of a training without -b (the file gains one line), predict
// -b 1 writes the labels and one probability per class, and the refusals.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_fixture.h"
#include "quelb_cli.h"

namespace {

// Runs the program and parses the file that predict -b 1 writes. The tests set that file against
// the label and decision value output, and a model trained with -b 1 against one trained without.
class ProbabilityCommands : public program_fixture
{
protected:
	run_result run(const std::vector<std::string> &args)
	{
		// Each run starts from the same seed, so two trainings that differ only in -b can be
		// compared text for text.
		srand(1);
		return run_program(args);
	}

	// The lines of predict -b 1's output: the header's labels, then each
	// line's numbers.
	void read_probabilities(const std::string &file, std::vector<std::string> *labels,
	                        std::vector<std::vector<double>> *rows)
	{
		std::istringstream lines(read_text(file));
		std::string line;
		// ASSERT macros need a function returning void, which is why the results go out through
		// pointers. A failure leaves only this function: both vectors stay empty and the callers'
		// own checks on them fail.
		ASSERT_TRUE((bool)std::getline(lines, line));
		std::istringstream head(line);
		std::string word;
		head >> word;
		EXPECT_EQ("labels", word);
		// Labels are kept as text, so the callers check how they are written as well as their
		// values.
		while (head >> word)
			labels->push_back(word);
		while (std::getline(lines, line))
		{
			std::istringstream fields(line);
			std::vector<double> v;
			double x;
			while (fields >> x)
				v.push_back(x);
			// Rows are appended whatever their length; the callers pass empty vectors and check
			// the width of each row.
			rows->push_back(v);
		}
	}
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
	// The first list is a copy, so the caller's stays as it was. Joining {"train"} and {"-s", "1"}
	// gives {"train", "-s", "1"}.
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

TEST_F(ProbabilityCommands, TrainingIsUnchangedAndPredictWritesAProbabilityPerClass)
{
	const std::vector<std::vector<std::string>> option_sets = {{}, {"-s", "1"}, {"-s", "2"}, {"-k", "2", "-g", "0.5"}};
	const std::string plain = path("plain.txt"), with = path("with.txt");
	const std::string out_plain = path("out_plain.txt"), out_with = path("out_with.txt"), proba = path("proba.txt");
	for (const auto &options : option_sets)
	{
		std::string name;
		for (const std::string &o : options)
			name += o + " ";
		SCOPED_TRACE(name);
		const run_result a = run(joined(joined({"train"}, options), {"-p", "10,0.5,0.5", train_, plain}));
		const run_result b = run(joined(joined({"train", "-b", "1"}, options), {"-p", "10,0.5,0.5", train_, with}));
		ASSERT_EQ(quelb_exit_ok, a.status) << a.err;
		ASSERT_EQ(quelb_exit_ok, b.status) << b.err;
		// Whatever -b 1 does beyond the plain training must not print anything more.
		EXPECT_EQ(a.out, b.out);
		EXPECT_EQ("", b.err);
		// The same model, with the sigmoid's line before "end".
		std::string model = read_text(with);
		const size_t at = model.rfind("probability ");
		ASSERT_NE(std::string::npos, at) << model;
		const size_t line_end = model.find('\n', at);
		// The probability line must be the last but one, with nothing but "end" after it.
		EXPECT_EQ("end\n", model.substr(line_end + 1));
		// The count takes in the line's newline, so the cut leaves no blank line, and what remains
		// must be the plain model character for character.
		EXPECT_EQ(read_text(plain), model.erase(at, line_end + 1 - at));

		// Three predictions of one test file: the plain model, the model with the extra line, and
		// that model with -b 1. All three must print the same accuracy.
		const run_result p = run({"predict", test_, plain, out_plain});
		const run_result q = run({"predict", test_, with, out_with});
		const run_result r = run({"predict", "-b", "1", test_, with, proba});
		ASSERT_EQ(quelb_exit_ok, r.status) << r.err;
		EXPECT_EQ(p.out, q.out);
		EXPECT_EQ(p.out, r.out);
		EXPECT_EQ(read_text(out_plain), read_text(out_with));

		std::vector<std::string> labels;
		std::vector<std::vector<double>> rows;
		read_probabilities(proba, &labels, &rows);
		// This order gives the columns their meaning below: v[1] is the probability of -1 and v[2]
		// that of 1.
		EXPECT_EQ((std::vector<std::string>{"-1", "1"}), labels);
		ASSERT_EQ(171u, rows.size());
		std::istringstream predictions(read_text(out_plain));
		int agree = 0;
		for (const std::vector<double> &v : rows)
		{
			ASSERT_EQ(3u, v.size());
			double label, value;
			// Each line of the plain output holds a label and a decision value. The value is read
			// only to reach the next label, in step with the rows.
			predictions >> label >> value;
			// The label stays that of the plain prediction, even in a row where the other class is
			// more probable.
			EXPECT_EQ(label, v[0]);
			// The tolerance is a few rounding steps of a double near 1, so the two must be
			// complements and not separate estimates.
			EXPECT_NEAR(1, v[1] + v[2], 1e-15);
			EXPECT_TRUE(v[1] >= 0 && v[2] >= 0);
			// Adds 1 where the more probable class is the predicted one. With label -1 and
			// probabilities 0.7 and 0.3 both comparisons are false, which counts as agreement.
			agree += (v[2] > v[1]) == (label > 0);
		}
		// The sigmoid need not cross 1/2 at zero, but nearly everywhere agrees.
		EXPECT_GE(agree, 165);
	}
}

TEST_F(ProbabilityCommands, ThreeClassesGetProbabilitiesThatSumToOne)
{
	std::string text;
	for (int i = 0; i < 60; i++)
	{
		const int c = i % 3;
		// The first feature spans 0 to 1.2, 2 to 3.2 and 4 to 5.2 for the three classes, so they
		// do not overlap. For i = 4 the line is "2 1:3.200000 2:0.960000".
		text += std::to_string(c + 1) + " 1:" + std::to_string(c * 2 + (i % 5) * 0.3) + " 2:" +
		        std::to_string(1 - 0.01 * i) + "\n";
	}
	const std::string data = write_text("three.txt", text), model = path("model.txt"), out = path("out.txt");
	ASSERT_EQ(quelb_exit_ok, run({"train", "-q", "-b", "1", "-s", "1", "-p", "10,1,0.2", data, model}).status);
	// Predicts the training data itself, hence the 60 rows expected below.
	const run_result p = run({"predict", "-q", "-b", "1", data, model, out});
	ASSERT_EQ(quelb_exit_ok, p.status) << p.err;
	std::vector<std::string> labels;
	std::vector<std::vector<double>> rows;
	read_probabilities(out, &labels, &rows);
	EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), labels);
	ASSERT_EQ(60u, rows.size());
	for (const std::vector<double> &v : rows)
	{
		ASSERT_EQ(4u, v.size());
		EXPECT_NEAR(1, v[1] + v[2] + v[3], 1e-15);
	}
}

TEST_F(ProbabilityCommands, Refusals)
{
	const std::string plain = path("plain.txt"), out = path("out.txt");
	// Trained without -b, which is what the first case must be refused for.
	ASSERT_EQ(quelb_exit_ok, run({"train", "-q", "-s", "1", "-p", "10,0.5,0.5", train_, plain}).status);
	const struct
	{
		std::vector<std::string> args;
		int status;
		std::string err;
	} cases[] = {
		{{"predict", "-b", "1", test_, plain, out}, quelb_exit_failed,
		 "Error: " + plain + " holds no probability estimates: train it with quelb train -b 1\n"},
		{{"train", "-b", "2", "-p", "1,1,0.5", train_, out}, quelb_exit_usage, "Error: -b needs 0 or 1, not '2'\n"},
		{{"predict", "-b", "yes", test_, plain, out}, quelb_exit_usage, "Error: -b needs 0 or 1, not 'yes'\n"},
		{{"train", "-p", "1,1,0.5", "-b"}, quelb_exit_usage, "Error: option -b needs a value\n"},
		// The one-call form keeps its options.
		{{"-b", "1", "-p", "1,1,0.5", train_, test_, out}, quelb_exit_usage, "Error: unknown option -b\n"},
	};
	for (const auto &c : cases)
	{
		const run_result r = run(c.args);
		EXPECT_EQ(c.status, r.status) << c.args[0];
		EXPECT_EQ(0u, r.err.find(c.err)) << r.err;
		// Nothing creates this file before the loop, so finding it means that a refused run had
		// already opened its output.
		EXPECT_FALSE(std::filesystem::exists(out)) << c.args[0];
	}
}

} // namespace
