// The command-line program, run in process through quelb_main: the demo
// run with its messages and predictions file, its agreement with a direct
// call of the module, and a table of refusals (a message on standard
// error, a non-zero status, no predictions file).
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "hoststub.h"
#include "program_fixture.h"
#include "quelb_cli.h"
#include "sparse_text.h"
#include "text_lines.h"

namespace {

namespace fs = std::filesystem;
namespace hs = hoststub;

const std::string usage_line =
	"Usage: quelb [options] -p lambda,mu,theta training_file test_file [output_file]\n";

// A scratch directory per test, with the two demo files under short names.
class Cli : public program_fixture
{
protected:
	run_result run(const std::vector<std::string> &args) { return run_program(args); }
};

TEST_F(Cli, DemoRunPrintsTheModulesMessagesAndWritesPredictions)
{
	const std::string out_file = path("predictions.txt");
	run_result r = run({"-p", "10,0.5,0.5", train_, test_, out_file});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out.rfind("Solver: Dual Coordinate Descent method\n", 0), 0u) << r.out;
	EXPECT_NE(r.out.find("Optimization finished, #iter = "), std::string::npos) << r.out;

	// The accuracy line agrees with the predictions file and the test labels.
	const std::vector<std::string> printed = lines_of(r.out);
	ASSERT_FALSE(printed.empty());
	double percent = 0;
	int correct = -1, total = -1;
	ASSERT_EQ(sscanf(printed.back().c_str(), "Accuracy = %lf%% (%d/%d)", &percent, &correct, &total), 3)
		<< printed.back();
	EXPECT_EQ(total, 171);

	const std::vector<std::string> predictions = lines_of(read_text(out_file));
	const std::vector<std::string> test_lines = lines_of(read_text(test_));
	ASSERT_EQ(predictions.size(), 171u);
	ASSERT_EQ(test_lines.size(), 171u);
	int matches = 0;
	for (size_t i = 0; i < predictions.size(); i++)
	{
		double label = 0, value = 0;
		char rest = 0;
		ASSERT_EQ(sscanf(predictions[i].c_str(), "%lf %lf%c", &label, &value, &rest), 2) << predictions[i];
		EXPECT_TRUE(label == 1 || label == -1) << predictions[i];
		EXPECT_EQ(label, value > 0 ? 1 : -1) << predictions[i];
		matches += label == strtod(test_lines[i].c_str(), nullptr);
	}
	EXPECT_EQ(matches, correct);
	EXPECT_GT(correct, 150);
}

TEST_F(Cli, QuietRunPrintsNothing)
{
	const std::string out_file = path("predictions.txt");
	run_result r = run({"-q", "-s", "1", "-p", "10,0.5,0.5", "--", train_, test_, out_file});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(lines_of(read_text(out_file)).size(), 171u);
}

TEST_F(Cli, WithoutOutputFileOnlyTheMessages)
{
	run_result r = run({"-s", "1", "-p", "10,0.5,0.5", train_, test_});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out.rfind("Solver: Trust Region Newton method\niter  1 ", 0), 0u) << r.out;
	// Only the captured stdout.txt and stderr.txt.
	EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(Cli, HelpGoesToStandardOutput)
{
	for (const char *flag : {"--help", "-h"})
	{
		run_result r = run({flag});
		EXPECT_EQ(r.status, 0) << flag;
		EXPECT_EQ(r.err, "") << flag;
		EXPECT_EQ(r.out.rfind(usage_line, 0), 0u) << r.out;
		for (const char *option : {"\n-p lambda,mu,theta", "\n-s type", "\n-k kernel_type", "\n-d degree",
		                           "\n-g gamma", "\n-c coef0", "\n-t times", "\n-e epsilon", "\n-q "})
			EXPECT_NE(r.out.find(option), std::string::npos) << option;
		// A kernel is used by the dual solver only, whatever -k says.
		EXPECT_NE(r.out.find("\n-k kernel_type: set type of kernel function (default 0) (solver 0 only)\n"),
		          std::string::npos)
			<< r.out;
	}
}

// The module's results for the same data, read with the library the
// program uses, and the same option string.
hs::results direct_call(const std::string &train, const std::string &test, const char *options)
{
	hs::array arrays[4];
	int64_t rows = 0;
	for (int k = 0; k < 2; k++)
	{
		sparse_text_data d;
		EXPECT_EQ(read_sparse_text(k == 0 ? train.c_str() : test.c_str(), &d, nullptr, 0), sparse_text_ok);
		rows = std::max(rows, d.d);
		arrays[2 * k] = hs::dense(d.m, 1, std::vector<double>(d.labels, d.labels + d.m));
		arrays[2 * k + 1] = hs::sparse(rows, d.m, std::vector<mwIndex>(d.jc, d.jc + d.m + 1),
		                               std::vector<mwIndex>(d.ir, d.ir + d.nnz),
		                               std::vector<double>(d.pr, d.pr + d.nnz));
		free_sparse_text_data(&d);
	}
	hs::array parameters = hs::dense(1, 3, {10, 0.5, 0.5});
	hs::array option_string = hs::chars(options);
	return hs::call(3, {arrays[0].get(), arrays[1].get(), arrays[2].get(), arrays[3].get(),
	                    parameters.get(), option_string.get()});
}

class CliOptions : public Cli, public ::testing::WithParamInterface<const char *>
{
};

// Every solver and kernel: the decision values in the file read back to the
// module's own, bit for bit, from the same pseudo-random sequence.
TEST_P(CliOptions, PredictionsAreTheModulesBitForBit)
{
	std::vector<std::string> args;
	std::istringstream words(GetParam());
	for (std::string w; words >> w;)
		args.push_back(w);
	const std::string out_file = path("predictions.txt");
	args.insert(args.end(), {"-p", "10,0.5,0.5", train_, test_, out_file});
	srand(11);
	run_result r = run(args);
	ASSERT_EQ(r.status, 0) << r.err;

	srand(11);
	hs::clear_console();
	hs::results expected = direct_call(train_, test_, GetParam());
	ASSERT_EQ(mxGetM(expected[1]), 171u) << hs::console();
	EXPECT_EQ(r.out, hs::console());

	const std::vector<std::string> predictions = lines_of(read_text(out_file));
	ASSERT_EQ(predictions.size(), 171u);
	for (size_t i = 0; i < predictions.size(); i++)
	{
		char *end = nullptr;
		const double label = strtod(predictions[i].c_str(), &end);
		const double value = strtod(end, &end);
		EXPECT_EQ(*end, '\0') << predictions[i];
		EXPECT_EQ(label, mxGetPr(expected[1])[i]) << i;
		const double module_value = mxGetPr(expected[2])[i];
		EXPECT_EQ(memcmp(&value, &module_value, sizeof value), 0) << i << ": " << predictions[i];
	}
}

INSTANTIATE_TEST_SUITE_P(Solvers, CliOptions,
                         ::testing::Values("-s 0", "-s 1 -e 0.01", "-s 2 -t 2", "-k 1 -d 2 -c 1",
                                           "-k 2 -g 0.05", "-k 3 -g 0.01 -c -1"));

TEST_F(Cli, TestIndicesBeyondTheTrainingFeatures)
{
	const std::string train = write_text("train.txt", "1 1:1 2:1\n-1 1:-1 2:-1\n1 1:2\n-1 2:-2\n");
	const std::string test = write_text("test.txt", "1 1:1 5:3\n-1 2:-1\n");
	const std::string out_file = path("predictions.txt");
	for (const char *kernel : {"0", "2"})
	{
		run_result r = run({"-q", "-k", kernel, "-p", "1,0.5,0.2", train, test, out_file});
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(lines_of(read_text(out_file)).size(), 2u);
	}
}

// The one-call form trains QUELB's binary problem: other training labels
// are refused in one line that points to quelb train, before the test file
// is read; test labels may be anything (0 for unknown, other classes).
TEST_F(Cli, TrainingLabelsOtherThanPlusMinusOneAreRefused)
{
	const struct
	{
		const char *name, *text, *refused;  // refused: the label and instance named, or null
	} cases[] = {
		{"zero_one.txt", "1 1:1\n0 1:-1\n1 2:1\n", "label 0 of instance 2"},
		{"three.txt", "-1 1:1\n1 1:-1\n\n2 2:1\n", "label 2 of instance 3"},
		{"half.txt", "0.5 1:1\n-1 2:1\n", "label 0.5 of instance 1"},
		{"nan.txt", "1 1:1\nnan 2:1\n", "label nan of instance 2"},
		{"binary.txt", "1 1:1\n-1 1:-1\n+1 2:1\n-1 2:-1\n", nullptr},
		{"one_class.txt", "-1 1:1\n-1 2:1\n", nullptr},
	};
	const std::string test = write_text("test.txt", "0 1:1\n2 2:-1\n-1 1:-1\n");
	const std::string out_file = path("predictions.txt");
	for (const auto &c : cases)
	{
		const std::string train = write_text(c.name, c.text);
		run_result r = run({"-q", "-p", "1,0.5,0.2", train, test, out_file});
		if (!c.refused)
		{
			EXPECT_EQ(r.status, quelb_exit_ok) << c.name << ": " << r.err;
			EXPECT_EQ(r.err, "") << c.name;
			continue;
		}
		EXPECT_EQ(r.status, quelb_exit_usage) << c.name;
		EXPECT_EQ(r.err, "Error: " + train + ": " + c.refused +
		                     " is not -1 or +1; this form trains on labels -1 and +1 (quelb train takes any "
		                     "labels)\n");
		EXPECT_EQ(r.out, "") << c.name;
		EXPECT_FALSE(fs::exists(out_file)) << c.name;
	}
}

TEST_F(Cli, EmptyTestFileGivesAnEmptyPredictionsFile)
{
	const std::string out_file = path("predictions.txt");
	run_result r = run({"-q", "-p", "1,0.5,0.2", train_, write_text("empty.txt", "\n"), out_file});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(fs::exists(out_file));
	EXPECT_EQ(read_text(out_file), "");
}

#if !defined(_WIN32)
TEST_F(Cli, FailedWriteToADeviceLeavesTheDevice)
{
	// A full device fails the write; only a plain file would be removed.
	if (!fs::exists("/dev/full"))
		GTEST_SKIP() << "no /dev/full";
	run_result r = run({"-q", "-p", "1,0.5,0.2", train_, test_, "/dev/full"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err.rfind("Error: /dev/full: write failed: ", 0), 0u) << r.err;
	EXPECT_TRUE(fs::exists("/dev/full"));
}
#endif

#if !defined(_WIN32)
// A failed write of the predictions leaves the file that was there byte
// for byte, and nothing beside it.
TEST_F(Cli, FailedWriteKeepsTheOldPredictions)
{
	const std::string out_file = write_text("predictions.txt", "old predictions\n");
	run_result r;
	{
		// Room for the one message line on standard error, not for the
		// 171 prediction lines.
		file_size_limit limit(512);
		ASSERT_TRUE(limit.set());
		r = run({"-q", "-p", "1,0.5,0.2", train_, test_, out_file});
	}
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "Error: " + out_file + ": write failed: " + strerror(EFBIG) + "\n");
	EXPECT_EQ(read_text(out_file), "old predictions\n");
	std::vector<std::string> names;
	for (const fs::directory_entry &e : fs::directory_iterator(dir_))
		names.push_back(e.path().filename().string());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"predictions.txt", "stderr.txt", "stdout.txt"}));
}

// An output file that names an input, by the same path or as the same file
// by another name, is refused before anything is read or written.
TEST_F(Cli, OutputThatIsAnInputIsRefused)
{
	const std::string train = write_text("train.txt", read_text(train_));
	const std::string test = write_text("test.txt", read_text(test_));
	const std::string train_text = read_text(train), test_text = read_text(test);
	const std::string hard_link = path("hard_link.txt"), soft_link = path("soft_link.txt");
	fs::create_hard_link(train, hard_link);
	fs::create_symlink(test, soft_link);
	const std::string missing = path("missing.txt");
	struct output_case
	{
		std::string train, test, out, role, input;
	};
	const output_case cases[] = {
		{train, test, train, "training", train},
		{train, test, test, "test", test},
		{train, test, hard_link, "training", train},
		{train, test, soft_link, "test", test},
		{train, test, (dir_ / "." / "train.txt").string(), "training", train},
		// Not even read: a missing training file would give another message.
		{missing, test, missing, "training", missing},
	};
	for (const output_case &c : cases)
	{
		run_result r = run({"-q", "-p", "1,0.5,0.2", c.train, c.test, c.out});
		EXPECT_EQ(r.status, quelb_exit_usage) << c.out;
		EXPECT_EQ(r.err.rfind("Error: the output file " + c.out + " is the " + c.role + " file " + c.input +
		                          ": give another output file\n",
		                      0),
		          0u)
			<< r.err;
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(read_text(train), train_text);
		EXPECT_EQ(read_text(test), test_text);
		EXPECT_FALSE(fs::exists(missing));
	}
}
#endif

struct refusal
{
	const char *name;
	std::vector<std::string> args;  // TRAIN, TEST, OUT, BAD and NODIR stand for files
	int status;
	std::string message;            // the start of standard error
};

std::ostream &operator<<(std::ostream &os, const refusal &r)
{
	return os << r.name;
}

class CliRefusal : public Cli, public ::testing::WithParamInterface<refusal>
{
};

TEST_P(CliRefusal, MessageOnStandardErrorAndNonZeroStatus)
{
	const std::string bad = write_text("bad.txt", "1 1:1\n-1 2:1 1:1\n");
	const std::string out_file = path("predictions.txt");
	const std::string nodir = (dir_ / "no_dir" / "predictions.txt").string();
	const std::map<std::string, std::string> stand_ins = {
		{"TRAIN", train_}, {"TEST", test_},   {"OUT", out_file},
		{"BAD", bad},      {"NODIR", nodir}, {"MISSING", path("missing.txt")}};
	std::vector<std::string> args;
	std::string message = GetParam().message;
	for (const std::string &a : GetParam().args)
	{
		auto it = stand_ins.find(a);
		if (it == stand_ins.end())
		{
			args.push_back(a);
			continue;
		}
		args.push_back(it->second);
		const size_t at = message.find(a);
		if (at != std::string::npos)
			message.replace(at, a.size(), it->second);
	}
	run_result r = run(args);
	EXPECT_EQ(r.status, GetParam().status);
	EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
	EXPECT_EQ(r.out, "");
	EXPECT_FALSE(fs::exists(out_file));
	EXPECT_FALSE(fs::exists(nodir));
	if (GetParam().status == quelb_exit_usage && !GetParam().args.empty())
	{
		EXPECT_NE(r.err.find(usage_line), std::string::npos) << r.err;
	}
}

const std::vector<std::string> files = {"TRAIN", "TEST", "OUT"};

std::vector<std::string> with_files(std::vector<std::string> options)
{
	options.insert(options.end(), files.begin(), files.end());
	return options;
}

INSTANTIATE_TEST_SUITE_P(
	CommandLines, CliRefusal,
	::testing::Values(
		refusal{"NoArguments", {}, 2, usage_line},
		refusal{"MissingParameters", files, 2, "Error: missing -p lambda,mu,theta\n"},
		refusal{"TwoParameters", with_files({"-p", "1,2"}), 2,
		        "Error: -p needs three numbers lambda,mu,theta, not '1,2'\n"},
		refusal{"FourParameters", with_files({"-p", "1,2,3,4"}), 2, "Error: -p needs three numbers"},
		refusal{"ParameterNotANumber", with_files({"-p", "1,x,3"}), 2, "Error: -p needs three numbers"},
		refusal{"EmptyParameter", with_files({"-p", "1,,3"}), 2, "Error: -p needs three numbers"},
		refusal{"UnknownOption", with_files({"-x", "1", "-p", "1,1,1"}), 2, "Error: unknown option -x\n"},
		refusal{"BiasOfTheModelCommands", with_files({"-B", "1", "-p", "1,1,1"}), 2, "Error: unknown option -B\n"},
		refusal{"LongOptionWord", with_files({"-solver", "1", "-p", "1,1,1"}), 2,
		        "Error: unknown option -solver\n"},
		refusal{"OptionWithoutValue", {"-p", "1,1,1", "-s"}, 2, "Error: option -s needs a value\n"},
		refusal{"ValueOfTwoWords", with_files({"-e", "0.1 -q", "-p", "1,1,1"}), 2,
		        "Error: the value of -e must be one word, not '0.1 -q'\n"},
		refusal{"EmptyValue", with_files({"-c", "", "-p", "1,1,1"}), 2, "Error: the value of -c must be one word"},
		refusal{"OneFile", {"-p", "1,1,1", "TRAIN"}, 2,
		        "Error: give a training file and a test file, and optionally an output file\n"},
		refusal{"FourFiles", {"-p", "1,1,1", "TRAIN", "TEST", "OUT", "TEST"}, 2, "Error: give a training file"},
		refusal{"OptionAfterTheFiles", {"-p", "1,1,1", "TRAIN", "TEST", "-q"}, 2,
		        "Error: option -q after the files"},
		refusal{"MistypedCommand", {"trian", "-p", "1,1,1", "TRAIN", "TEST"}, 2,
		        "Error: unknown command trian: the commands are train and predict, and the one-call form "
		        "begins with its options\n"},
		refusal{"FilesBeforeTheOptions", {"TRAIN", "TEST", "-p", "1,1,1"}, 2, "Error: unknown command TRAIN: "},
		refusal{"MissingTrainingFile", {"-p", "1,1,1", "MISSING", "TEST", "OUT"}, 1, "Error: cannot open MISSING: "},
		refusal{"MalformedTrainingFile", {"-p", "1,1,1", "BAD", "TEST", "OUT"}, 1, "Error: BAD line 2: "},
		refusal{"MalformedTestFile", {"-q", "-p", "1,1,1", "TRAIN", "BAD", "OUT"}, 1, "Error: BAD line 2: "},
		refusal{"KernelTheModuleRefuses", with_files({"-k", "5", "-p", "1,1,1"}), 1,
		        "Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n"},
		refusal{"OutputInAMissingDirectory", {"-q", "-p", "1,0.5,0.5", "TRAIN", "TEST", "NODIR"}, 1,
		        "Error: cannot open NODIR for writing: "}),
	[](const ::testing::TestParamInfo<refusal> &info) { return std::string(info.param.name); });

TEST_F(Cli, ModuleRefusalsGoToStandardErrorWhole)
{
	// The module's option check prints its usage text after the refusal.
	std::string long_value(2100, '1');
	run_result r = run({"-c", long_value, "-p", "1,1,1", train_, test_});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err.rfind("Error: option string too long", 0), 0u) << r.err;
	EXPECT_NE(r.err.find("\nUsage: [acc, pre, pre_value, alpha, beta, w] = QUELB("), std::string::npos);
}

} // namespace
