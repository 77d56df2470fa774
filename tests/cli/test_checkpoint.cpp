// quelb train --checkpoint, in process: a run that goes on from the state
// saved after any of its accepted steps ends with the model and the
// iteration lines of the run that was never stopped, for a binary and a
// three-class problem; the file is gone once the model is written; files
// of other inputs, files that are not checkpoints and other solvers are
// refused.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint_file.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

// The saved states of a run, copied aside one by one as they are written.
std::vector<std::string> snapshots;

void keep_snapshot(const char *path, int)
{
	snapshots.push_back(read_text(path));
}

class Checkpoint : public program_fixture
{
protected:
	void TearDown() override
	{
		checkpoint_file::after_save = nullptr;
		snapshots.clear();
		program_fixture::TearDown();
	}

	// Three classes in ten features, every feature in every row.
	std::string three_classes()
	{
		std::string text;
		for (int i = 0; i < 60; i++)
		{
			text += std::to_string(i % 3 * 4 + 3);
			for (int j = 1; j <= 10; j++)
				text += " " + std::to_string(j) + ":" + std::to_string(((i * 7 + j * 13) % 17) / 8.0 - 1 + (i % 3 == j % 3));
			text += "\n";
		}
		return write_text("three.txt", text);
	}
};

// The text from the first iteration line on.
std::string from_first_iteration(const std::string &out)
{
	const size_t at = out.find("iter ");
	return at == std::string::npos ? "" : out.substr(at);
}

bool ends_with(const std::string &text, const std::string &end)
{
	return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(Checkpoint, ResumingFromEverySavedStateGivesTheUninterruptedModel)
{
	for (const std::string &data : {train_, three_classes()})
	{
		const std::string model = path("model.txt"), resumed = path("resumed.txt"), state = path("state.txt");
		const std::vector<std::string> options = {"train", "-s", "1", "-e", "0.001", "-p", "2,0.3,0.4"};
		std::vector<std::string> plain = options, saving = options;
		plain.insert(plain.end(), {data, model});
		saving.insert(saving.end(), {"--checkpoint", state, data, resumed});

		const run_result reference = run_program(plain);
		ASSERT_EQ(reference.status, 0) << reference.err;
		snapshots.clear();
		checkpoint_file::after_save = keep_snapshot;
		const run_result saved = run_program(saving);
		checkpoint_file::after_save = nullptr;
		ASSERT_EQ(saved.status, 0) << saved.err;
		EXPECT_EQ(saved.out, reference.out);
		EXPECT_EQ(read_text(resumed), read_text(model));
		EXPECT_FALSE(fs::exists(state)) << "the checkpoint stays after the model is written";
		ASSERT_GE(snapshots.size(), 3u);

		const std::vector<std::string> states = snapshots;
		for (size_t k = 0; k < states.size(); k++)
		{
			write_text("state.txt", states[k]);
			fs::remove(resumed);
			const run_result again = run_program(saving);
			ASSERT_EQ(again.status, 0) << again.err;
			EXPECT_EQ(read_text(resumed), read_text(model)) << "resumed from save " << k + 1;
			const std::string tail = from_first_iteration(again.out);
			EXPECT_FALSE(tail.empty());
			EXPECT_TRUE(ends_with(reference.out, tail)) << "resumed from save " << k + 1 << ":\n" << again.out;
		}
	}
}

TEST_F(Checkpoint, RefusesOtherSolversAndFilesOfOtherInputs)
{
	const std::string state = path("state.txt"), model = path("model.txt");
	run_result r = run_program({"train", "-s", "0", "--checkpoint", state, "-p", "1,0.5,0.2", train_, model});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err.rfind("Error: --checkpoint is for the trust region method", 0), 0u) << r.err;

	r = run_program({"train", "-s", "1", "-p", "1,0.5,0.2", train_, model, "--checkpoint"});
	EXPECT_EQ(r.status, 2);

	// A state saved for other parameters, and a file that is none.
	checkpoint_file::after_save = keep_snapshot;
	r = run_program({"train", "-s", "1", "--checkpoint", state, "-p", "1,0.5,0.2", train_, model});
	checkpoint_file::after_save = nullptr;
	ASSERT_EQ(r.status, 0) << r.err;
	ASSERT_FALSE(snapshots.empty());
	for (const std::string &text : {snapshots[0], std::string("QUELB trust region checkpoint 1\nnothing\n"),
	                                std::string("some other file\n")})
	{
		write_text("state.txt", text);
		fs::remove(model);
		r = run_program({"train", "-s", "1", "--checkpoint", state, "-p", "1,0.5,0.3", train_, model});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err.rfind("Error: the checkpoint file " + state, 0), 0u) << r.err;
		EXPECT_FALSE(fs::exists(model));
		EXPECT_EQ(read_text(state), text);
	}
}

// The bias is one of the inputs: a state saved with -B 1 goes on only
// with -B 1, to the model of the run that was never stopped.
TEST_F(Checkpoint, AStateSavedWithABiasGoesOnOnlyWithThatBias)
{
	const std::string state = path("state.txt"), model = path("model.txt"), reference = path("reference.txt");
	const std::vector<std::string> head = {"train", "-s", "1", "-e", "0.001", "-p", "2,0.3,0.4"};
	const auto command = [&](std::vector<std::string> bias, const std::string &out, bool saving) {
		std::vector<std::string> c = head;
		c.insert(c.end(), bias.begin(), bias.end());
		if (saving)
			c.insert(c.end(), {"--checkpoint", state});
		c.insert(c.end(), {train_, out});
		return c;
	};
	ASSERT_EQ(run_program(command({"-B", "1"}, reference, false)).status, 0);
	checkpoint_file::after_save = keep_snapshot;
	run_result r = run_program(command({"-B", "1"}, model, true));
	checkpoint_file::after_save = nullptr;
	ASSERT_EQ(r.status, 0) << r.err;
	ASSERT_GE(snapshots.size(), 2u);
	const std::string saved = snapshots[1];
	for (const std::vector<std::string> &other : {std::vector<std::string>{}, {"-B", "2"}})
	{
		write_text("state.txt", saved);
		fs::remove(model);
		r = run_program(command(other, model, true));
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err.rfind("Error: the checkpoint file " + state, 0), 0u) << r.err;
		EXPECT_FALSE(fs::exists(model));
	}
	write_text("state.txt", saved);
	r = run_program(command({"-B", "1"}, model, true));
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(read_text(model), read_text(reference));
}

} // namespace
