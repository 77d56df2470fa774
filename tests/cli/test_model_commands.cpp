// quelb train and quelb predict, run in process through quelb_main: for
// every solver and kernel, train then predict gives the one-call form's
// training text, accuracy line and predictions bit for bit; more than two
// classes give one decision value per class; and a table of refusals (a
// message on standard error, a non-zero status, no file touched).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "hoststub.h"
#include "program_fixture.h"
#include "quelb_cli.h"

namespace {

namespace fs = std::filesystem;

// Adds one step, run, to the shared fixture. The tests pass results between runs through files: a
// model written by train is read back by a later predict, and read_text compares what the runs
// left behind.
class ModelCommands : public program_fixture
{
protected:
	// Runs quelb with these arguments in a fresh random sequence, as a new
	// process would.
	run_result run(const std::vector<std::string> &args)
	{
		// Seed 1 is what the C library gives a program that never calls srand. Without the reset a
		// second training in this process would go on in the sequence where the first stopped, and
		// the exact comparisons of two runs would no longer hold for a solver that draws from it.
		srand(1);
		return run_program(args);
	}
};

// The text before the accuracy line, and the accuracy line.
std::pair<std::string, std::string> split_accuracy(const std::string &out)
{
	// The last match is taken, so the same words earlier in the training text would stay in the
	// first part. "a\nAccuracy = 90%\n" splits into "a\n" and "Accuracy = 90%\n".
	const size_t at = out.rfind("Accuracy = ");
	// Without this case out.substr(npos) would throw std::out_of_range; with it a missing accuracy
	// line shows up as a failed comparison.
	if (at == std::string::npos)
		return {out, ""};
	return {out.substr(0, at), out.substr(at)};
}

TEST_F(ModelCommands, TrainThenPredictGivesTheOneCallFormsTextAndPredictions)
{
	// The empty set runs on the program's defaults. The set with "-c", "-1" also checks that a
	// value starting with a minus is taken as the option's value.
	const std::vector<std::vector<std::string>> option_sets = {
		{},
		{"-s", "1"},
		{"-s", "2", "-t", "2"},
		{"-k", "1", "-d", "2", "-c", "1"},
		{"-k", "2", "-g", "0.5"},
		{"-k", "3", "-g", "0.01", "-c", "-1"},
		{"-k", "2", "-e", "0.01"},
	};
	// Each round overwrites these three files, so the status checks below must stop the test
	// before a file left by an earlier round is compared.
	const std::string one_call = path("one_call.txt"), model = path("model.txt"), kept = path("kept.txt");
	for (const auto &options : option_sets)
	{
		std::string name;
		for (const std::string &o : options)
			name += o + " ";
		SCOPED_TRACE(name);
		std::vector<std::string> args = options;
		// The one-call form takes options first, then the training, test and output files; train
		// below takes the same options but ends with the training and model files.
		args.insert(args.end(), {"-p", "10,0.5,0.5", train_, test_, one_call});
		const run_result direct = run(args);
		ASSERT_EQ(quelb_exit_ok, direct.status) << direct.err;

		args = {"train"};
		args.insert(args.end(), options.begin(), options.end());
		args.insert(args.end(), {"-p", "10,0.5,0.5", train_, model});
		const run_result trained = run(args);
		ASSERT_EQ(quelb_exit_ok, trained.status) << trained.err;
		EXPECT_EQ("", trained.err);
		// Predict gets no solver or kernel option, so whatever it needs to know of the training
		// must come from the model file.
		const run_result predicted = run({"predict", test_, model, kept});
		ASSERT_EQ(quelb_exit_ok, predicted.status) << predicted.err;
		EXPECT_EQ("", predicted.err);

		// The one-call run prints the training text and then the accuracy. The first part must
		// equal all that train printed, the second all that predict printed.
		const auto parts = split_accuracy(direct.out);
		EXPECT_EQ(parts.first, trained.out);
		EXPECT_EQ(parts.second, predicted.out);
		// Compared as text, so one differing digit fails: the model file has to carry its numbers
		// without loss.
		EXPECT_EQ(read_text(one_call), read_text(kept));
	}
}

TEST_F(ModelCommands, ThreeClassesGiveOneDecisionValuePerClass)
{
	// Labels 1, 2, 3 by the first feature's value.
	std::string train_text, test_text;
	for (int i = 0; i < 60; i++)
	{
		// The labels take turns, and the first feature keeps the classes apart: 0 to 0.4, 2 to 2.4
		// and 4 to 4.4. For i = 4, c is 1 and the line is "2 1:2.400000 2:0.960000".
		const int c = i % 3;
		const std::string line = std::to_string(c + 1) + " 1:" + std::to_string(c * 2 + (i % 5) * 0.1) +
		                         " 2:" + std::to_string(1 - 0.01 * i) + "\n";
		(i < 45 ? train_text : test_text) += line;
	}
	const std::string train = write_text("train3.txt", train_text), test = write_text("test3.txt", test_text);
	const std::string model = path("model3.txt"), out = path("out3.txt");
	const run_result trained = run({"train", "-q", "-p", "1,1,0.2", train, model});
	ASSERT_EQ(quelb_exit_ok, trained.status) << trained.err;
	EXPECT_EQ("", trained.out);
	// This second training, without -q, writes the same model path, so the predict below reads the
	// model of this run.
	const run_result verbose = run({"train", "-p", "1,1,0.2", train, model});
	EXPECT_NE(std::string::npos, verbose.out.find("Class 1 against the rest (1 of 3)\n")) << verbose.out;
	EXPECT_NE(std::string::npos, verbose.out.find("Class 3 against the rest (3 of 3)\n")) << verbose.out;

	const run_result predicted = run({"predict", "-q", test, model, out});
	ASSERT_EQ(quelb_exit_ok, predicted.status) << predicted.err;
	EXPECT_EQ("", predicted.out);
	std::istringstream lines(read_text(out));
	std::string line;
	int count = 0;
	while (std::getline(lines, line))
	{
		std::istringstream fields(line);
		std::vector<double> v;
		double x;
		while (fields >> x)
			v.push_back(x);
		// The predicted label and then three decision values.
		ASSERT_EQ(4u, v.size()) << line;
		// The label is the class of the largest value.
		const int best = (int)(std::max_element(v.begin() + 1, v.end()) - (v.begin() + 1));
		EXPECT_EQ(best + 1, v[0]) << line;
		count++;
	}
	// 60 - 45 test lines. An empty output file would pass the loop without one check and fail only
	// here.
	EXPECT_EQ(15, count);
}

// Test features beyond the model's are zero to it (a linear model has no
// weight for them): one warning line on standard error, quiet or not, and
// the predictions of the features the model knows.
TEST_F(ModelCommands, TestFeaturesBeyondTheModelsAreSaidOnce)
{
	const std::string train = write_text("train.txt", "1 1:1 2:1\n-1 1:-1 2:-1\n1 1:2\n-1 2:-2\n");
	const std::string known = write_text("known.txt", "1 1:1\n-1 2:-1\n");
	// The same two instances as in the known file, with one feature added to each, so the
	// predictions must not differ.
	const std::string beyond = write_text("beyond.txt", "1 1:1 5:3\n-1 2:-1 7:1\n");
	const std::string model = path("model.txt"), want = path("want.txt"), got = path("got.txt");
	ASSERT_EQ(quelb_exit_ok, run({"train", "-q", "-p", "1,0.5,0.2", train, model}).status);
	const run_result plain = run({"predict", known, model, want});
	ASSERT_EQ(quelb_exit_ok, plain.status) << plain.err;
	EXPECT_EQ("", plain.err);
	// The message names the highest index of the whole file, 7, not the first one beyond the
	// model, 5. It is compared in full below, so a second warning for the second line would fail.
	const std::string warning = "Warning: " + beyond +
	                            " holds feature indices up to 7, beyond the 2 features the model was trained on "
	                            "(to the model those features are zero)\n";
	// In the second round "--" takes the place of -q, which gives a run that is not quiet with the
	// same number of arguments.
	for (const char *quiet : {"-q", "--"})
	{
		const run_result r = run({"predict", quiet, beyond, model, got});
		EXPECT_EQ(quelb_exit_ok, r.status) << quiet;
		EXPECT_EQ(warning, r.err) << quiet;
		EXPECT_EQ(read_text(want), read_text(got)) << quiet;
	}
}

TEST_F(ModelCommands, RefusalsNameTheReasonAndTouchNoFile)
{
	const std::string model = path("model.txt");
	ASSERT_EQ(quelb_exit_ok, run({"train", "-q", "-p", "1,1,0.2", train_, model}).status);
	// Kept to compare after every case, since some of them name the model as their output file.
	const std::string model_text = read_text(model);
	const std::string bad_model = write_text("bad_model.txt", "QUELB model 1\nsolver 0\nkernel 9\n");
	const std::string nan_labels = write_text("nan_labels.txt", "1 1:1\nnan 2:1\n");
	// The output of the predict cases that fail on an input; its text shows whether the output was
	// opened too early.
	const std::string existing = write_text("existing.txt", "kept\n");
	const std::string model_head = "QUELB model 1\nsolver 0\nkernel 2\ndegree 3\ngamma 0.5\ncoef0 0\neps 0.1\n"
	                               "times 1\nparameters 1 1 0.2\nfeatures 2\n";
	const std::string beyond = write_text("beyond.txt", model_head + "instances 1\nlabels 2 -1 1\nsupport 1\n"
	                                                                 "1 2 2 0.5 1:1 3:1\nidle 0\nend\n");
	const std::string classes = write_text("classes.txt", model_head + "instances 0\nlabels 3 1 2 3\n");
	// 1 MiB of zero bytes without a line end. The count and character constructor is needed, as a
	// string literal would end at its first zero.
	const std::string zeros = write_text("zeros.txt", std::string(1 << 20, '\0'));
	// In this table quelb_exit_usage goes with a wrong command line, and quelb_exit_failed with a
	// file that cannot be used or a kernel number out of range.
	const struct
	{
		std::vector<std::string> args;
		int status;
		std::string err;  // the start of standard error
	} cases[] = {
		{{"train", train_, model}, quelb_exit_usage, "Error: missing -p lambda,mu,theta\n"},
		{{"train", "-p", "1,1,0.2", train_}, quelb_exit_usage, "Error: give a training file and a model file\n"},
		{{"train", "-x", "-p", "1,1,0.2", train_, model}, quelb_exit_usage, "Error: unknown option -x\n"},
		{{"train", "-B", "nan", "-p", "1,1,0.2", train_, model}, quelb_exit_usage,
		 "Error: -B needs a finite number, not nan\n"},
		{{"predict", "-B", "1", test_, model}, quelb_exit_usage, "Error: unknown option -B\n"},
		{{"train", "-p", "1,1,0.2", train_, model, "-q"}, quelb_exit_usage, "Error: option -q after the files"},
		{{"train", "-p", "1,1,0.2", train_, train_}, quelb_exit_usage,
		 "Error: the output file " + train_ + " is the training file " + train_ + ": give another output file\n"},
		{{"train", "-k", "7", "-p", "1,1,0.2", train_, model}, quelb_exit_failed,
		 "Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n"},
		{{"train", "-p", "1,1,0.2", nan_labels, model}, quelb_exit_failed,
		 "Error: training labels must be finite numbers (no NaN or Inf)\n"},
		{{"train", "-p", "1,1,0.2", path("missing.txt"), model}, quelb_exit_failed, "Error: cannot open "},
		{{"predict", "-s", "1", test_, model}, quelb_exit_usage, "Error: unknown option -s\n"},
		{{"predict", "--kernel-memory", "100", test_, model}, quelb_exit_usage,
		 "Error: unknown option --kernel-memory\n"},
		{{"predict", test_}, quelb_exit_usage, "Error: give a test file and a model file"},
		{{"predict", test_, model, test_}, quelb_exit_usage,
		 "Error: the output file " + test_ + " is the test file " + test_ + ": give another output file\n"},
		{{"predict", test_, model, model}, quelb_exit_usage,
		 "Error: the output file " + model + " is the model file " + model + ": give another output file\n"},
		{{"predict", test_, bad_model, existing}, quelb_exit_failed,
		 "Error: " + bad_model + " line 3: kernel 9 outside 0..3\n"},
		{{"predict", test_, train_, existing}, quelb_exit_failed,
		 "Error: " + train_ + " line 1: not a model file"},
		{{"predict", path("missing.txt"), model, existing}, quelb_exit_failed, "Error: cannot open "},
		{{"predict", test_, beyond, existing}, quelb_exit_failed,
		 "Error: " + beyond + " line 14: index 3 above the feature count 2\n"},
		{{"predict", test_, classes, existing}, quelb_exit_failed,
		 "Error: " + classes + " line 12: 3 classes from 0 training instances (at most 2)\n"},
		{{"predict", test_, zeros, existing}, quelb_exit_failed,
		 "Error: " + zeros + " line 1: not a model file: the first line is not 'QUELB model 1'\n"},
	};
	for (const auto &c : cases)
	{
		std::string line;
		for (const std::string &a : c.args)
			line += a + " ";
		const run_result r = run(c.args);
		EXPECT_EQ(c.status, r.status) << line;
		// A position of 0 means that standard error starts with the expected text; a match further
		// on, or npos, fails. This lets a case give only the fixed beginning, such as "Error:
		// cannot open ".
		EXPECT_EQ(0u, r.err.find(c.err)) << line << "\n" << r.err;
		EXPECT_EQ("", r.out) << line;
		EXPECT_EQ(model_text, read_text(model)) << line;
		EXPECT_EQ("kept\n", read_text(existing)) << line;
	}
	// Help is expected on standard output, and without -p or any file.
	EXPECT_EQ(0u, run({"train", "--help"}).out.find("Usage: quelb train [options] -p lambda,mu,theta"));
	EXPECT_EQ(0u, run({"predict", "--help"}).out.find("Usage: quelb predict [-q] test_file model_file"));
}

#ifndef _WIN32
// The predictions and a kernel model's text are larger than any stdio
// buffer: their first write fails, and the message still gives the reason.
TEST_F(ModelCommands, AFailedWriteIsReportedWithItsReasonAndTheDeviceStays)
{
	const std::string model = path("model.txt");
	ASSERT_EQ(quelb_exit_ok, run({"train", "-q", "-k", "2", "-g", "0.5", "-p", "10,0.5,0.5", train_, model}).status);
	// On Linux every write to this device fails with ENOSPC; a system without it skips the rest.
	if (!fs::exists("/dev/full"))
		GTEST_SKIP() << "no /dev/full";
	// The reason comes from strerror at run time, so it follows the wording of the platform's C
	// library.
	const std::string full = std::string("Error: /dev/full: write failed: ") + strerror(ENOSPC) + "\n";
	const run_result r = run({"predict", "-q", test_, model, "/dev/full"});
	EXPECT_EQ(quelb_exit_failed, r.status);
	EXPECT_EQ(full, r.err);
	// Removing the output after a failure, or replacing it with a new file, would take the device
	// node away.
	EXPECT_TRUE(fs::exists("/dev/full"));
	const run_result m = run({"train", "-q", "-k", "2", "-g", "0.5", "-p", "10,0.5,0.5", train_, "/dev/full"});
	EXPECT_EQ(quelb_exit_failed, m.status);
	EXPECT_EQ(full, m.err);
}

// The outputs follow links to the file they name, refuse a read-only file
// and a loop with the reason, and an output that is an input by a link is
// refused before anything is written.
TEST_F(ModelCommands, OutputsFollowLinksAndRefuseWhatMayNotBeWritten)
{
	const std::string model = path("model.txt"), predictions = path("predictions.txt");
	fs::create_directories(path("kept"));
	// A relative target is resolved from the link's own folder. The file it names does not exist
	// yet, only its folder does, so train has to create it through the link.
	fs::create_symlink("kept/model.txt", path("model_link"));
	ASSERT_EQ(quelb_exit_ok, run({"train", "-q", "-p", "1,1,0.2", train_, path("model_link")}).status);
	// Had train put a new file in place of the link, this would fail even though the training
	// succeeded.
	EXPECT_TRUE(fs::is_symlink(path("model_link")));
	EXPECT_TRUE(fs::is_regular_file(path("kept/model.txt")));

	const std::string read_only = write_text("read_only.txt", "kept\n");
	ASSERT_EQ(0, chmod(read_only.c_str(), 0444));
	// A link may be made before its target exists. Each of the two names the other, so opening
	// either one gives ELOOP.
	fs::create_symlink("loop_b", path("loop_a"));
	fs::create_symlink("loop_a", path("loop_b"));
	// A second name for the test file: comparing the two paths as text would not show that they
	// are the same file.
	fs::create_symlink(test_, path("test_link"));
	const struct
	{
		std::vector<std::string> args;
		int status;
		std::string err;
	} cases[] = {
		{{"predict", "-q", test_, path("model_link"), read_only}, quelb_exit_failed,
		 "Error: cannot open " + read_only + " for writing: " + strerror(EACCES) + "\n"},
		{{"train", "-q", "-p", "1,1,0.2", train_, read_only}, quelb_exit_failed,
		 "Error: cannot open " + read_only + " for writing: " + strerror(EACCES) + "\n"},
		{{"predict", "-q", test_, path("model_link"), path("loop_a")}, quelb_exit_failed,
		 "Error: cannot open " + path("loop_a") + " for writing: " + strerror(ELOOP) + "\n"},
		{{"predict", "-q", test_, path("model_link"), path("test_link")}, quelb_exit_usage,
		 "Error: the output file " + path("test_link") + " is the test file " + test_},
	};
	for (const auto &c : cases)
	{
		const run_result r = run(c.args);
		EXPECT_EQ(c.status, r.status) << c.args.back();
		EXPECT_EQ(0u, r.err.find(c.err)) << c.args.back() << "\n" << r.err;
	}
	EXPECT_EQ("kept\n", read_text(read_only));
	EXPECT_TRUE(fs::is_symlink(path("loop_a")));
	EXPECT_FALSE(fs::exists(predictions));
}
#endif

} // namespace
