// quelb train's class weights (-wLABEL weight): they reach the training,
// weights of 1 are no weights, and a wrong pair is refused before any file
// is read.
#include <string>
#include <vector>

#include "program_fixture.h"
#include "quelb_cli.h"

namespace {

class ClassWeights : public program_fixture
{
protected:
	// A model file's text after a run in a fresh random sequence.
	std::string train(std::vector<std::string> options, run_result *r = nullptr)
	{
		const std::string model = path("model.txt");
		std::vector<std::string> args = {"train"};
		args.insert(args.end(), options.begin(), options.end());
		args.insert(args.end(), {"-q", "-p", "1,1,0.2", train_, model});
		srand(1);
		const run_result result = run_program(args);
		EXPECT_EQ(quelb_exit_ok, result.status) << result.err;
		if (r)
			*r = result;
		return read_text(model);
	}
};

TEST_F(ClassWeights, WeightsOfOneAreNoWeightsAndOthersChangeTheModel)
{
	for (const char *solver : {"0", "1", "2"})
	{
		SCOPED_TRACE(std::string("-s ") + solver);
		const std::string plain = train({"-s", solver});
		EXPECT_EQ(train({"-w1", "1", "-s", solver, "-w-1", "1"}), plain);
		EXPECT_NE(train({"-s", solver, "-w1", "3"}), plain);
	}
	EXPECT_EQ(train({"-k", "2", "-w-1", "1"}), train({"-k", "2"}));
	EXPECT_NE(train({"-k", "2", "-w-1", "0.25"}), train({"-k", "2"}));
}

TEST_F(ClassWeights, ALabelTheTrainingSetLacksIsSaidAndUnused)
{
	run_result r;
	const std::string model = train({"-s", "1", "-w7", "2"}, &r);
	EXPECT_EQ(r.err, "Warning: no training instance has the label 7 of a -w option; its weight is not used\n");
	EXPECT_EQ(model, train({"-s", "1"}));
}

TEST_F(ClassWeights, WrongPairsAreRefused)
{
	const std::string model = path("model.txt");
	const struct
	{
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
		{{"train", "-w1", "-p", "1,1,0.2", train_, model},
		 "Error: the weight of -w1 must be a finite number of at least 0, not '-p'\n"},
		{{"train", "-wx", "2", "-p", "1,1,0.2", train_, model},
		 "Error: -wx needs a finite label after -w, as in -w1 or -w-1\n"},
		{{"train", "-w1", "nan", "-p", "1,1,0.2", train_, model},
		 "Error: the weight of -w1 must be a finite number of at least 0, not 'nan'\n"},
		// The one-call form keeps its options.
		{{"-w1", "2", "-p", "1,1,0.2", train_, test_}, "Error: unknown option -w1\n"},
	};
	for (const auto &c : cases)
	{
		const run_result r = run_program(c.args);
		EXPECT_EQ(quelb_exit_usage, r.status) << c.err;
		EXPECT_EQ(0u, r.err.find(c.err)) << r.err;
		EXPECT_EQ("", r.out);
		EXPECT_FALSE(std::filesystem::exists(model));
	}
}

} // namespace
