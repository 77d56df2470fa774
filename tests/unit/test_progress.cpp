// The progress the reader and the kernel stage report to an installed sink.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel_matrix.h"
#include "progress.h"
#include "sparse_text.h"
#include "test_problem.h"

namespace {

// Every call a sink receives, for the tests to read back.
struct recorded_stage
{
	// Copies, so that the tests can read them after the stage and its strings are gone.
	std::string what, name, unit;
	uint64_t total = 0, bytes = 0;
	std::vector<uint64_t> done;
	bool ended = false;
};

class recording_sink : public progress_sink
{
public:
	std::vector<recorded_stage> stages;

	void begin(const progress_info &s) override
	{
		// Stages may follow one another but not nest, which lets update and end refer to the last
		// entry.
		EXPECT_TRUE(stages.empty() || stages.back().ended) << "a stage began inside another";
		recorded_stage r;
		r.what = s.what;
		// A stage may have no name or unit; null is recorded as an empty string, as a std::string
		// cannot be built from null.
		r.name = s.name ? s.name : "";
		r.unit = s.unit ? s.unit : "";
		r.total = s.total;
		r.bytes = s.bytes;
		stages.push_back(r);
	}
	void update(uint64_t done) override
	{
		// The ASSERTs return before back() is called on an empty vector, and before a report is
		// added to a stage that has already ended.
		ASSERT_FALSE(stages.empty());
		ASSERT_FALSE(stages.back().ended);
		stages.back().done.push_back(done);
	}
	void end() override
	{
		ASSERT_FALSE(stages.empty());
		stages.back().ended = true;
	}
};

// Installs a recording sink for the test's scope.
class Progress : public ::testing::Test
{
protected:
	recording_sink sink;
	// The call returns the sink it replaces; null shows that no earlier test left one installed.
	void SetUp() override { ASSERT_EQ(set_progress_sink(&sink), nullptr); }
	// Runs even when the test stopped at a failed ASSERT, so the installed pointer is gone before
	// the sink is destroyed.
	void TearDown() override { set_progress_sink(nullptr); }

	// Each stage ended, its reports never going back and ending at its total.
	void expect_complete(const recorded_stage &s)
	{
		EXPECT_TRUE(s.ended) << s.what;
		ASSERT_FALSE(s.done.empty()) << s.what;
		// Equal neighbours are allowed, as a report need not show an advance.
		for (size_t i = 1; i < s.done.size(); i++)
			EXPECT_LE(s.done[i - 1], s.done[i]) << s.what;
		EXPECT_EQ(s.done.back(), s.total) << s.what;
	}
};

}  // namespace

TEST_F(Progress, StageOfNoUnitsReportsNothing)
{
	{
		// The inner scope ends the stage before the check, so a begin, update or end sent at any
		// point of its life would be seen.
		progress_stage none({"Reading", "empty.txt", 0, nullptr, 0});
		none.update(0);
	}
	EXPECT_TRUE(sink.stages.empty());
}

TEST_F(Progress, ReaderReportsTheBytesReadOfEachFile)
{
	// Several of the reader's 4 MiB pieces.
	std::string text;
	// 9 MiB is more than two pieces of 4 MiB, so the reader needs at least three and the count of
	// reports below must exceed 2.
	for (int i = 0; text.size() < (size_t(9) << 20); i++)
		text += (i % 2 ? "1" : "-1") + std::string(" 1:0.25 7:") + std::to_string(i) + " 12:-3.5e-2\n";
	const std::string path = ::testing::TempDir() + "progress_read.txt";
	// Binary mode keeps the line ends as they are, so the file's size equals text.size() on every
	// platform.
	std::FILE *f = std::fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
	ASSERT_EQ(std::fclose(f), 0);
	for (unsigned threads : {2u, 5u})
	{
		// The sink gathers stages over the whole test, so each round starts from an empty list.
		sink.stages.clear();
		sparse_text_data data;
		char message[sparse_text_message_size];
		ASSERT_EQ(read_sparse_text(path.c_str(), &data, message, sizeof message, threads), sparse_text_ok)
			<< message;
		free_sparse_text_data(&data);
		ASSERT_EQ(sink.stages.size(), 1u) << threads << " threads";
		const recorded_stage &s = sink.stages[0];
		EXPECT_EQ(s.what, "Reading");
		EXPECT_EQ(s.name, path);
		EXPECT_EQ(s.unit, "");
		EXPECT_EQ(s.total, text.size());
		EXPECT_EQ(s.bytes, text.size());
		EXPECT_GT(s.done.size(), 2u) << "a report per piece";
		expect_complete(s);
	}
	std::remove(path.c_str());
}

TEST_F(Progress, KernelStageReportsTheRowsOfEachMatrix)
{
	std::vector<double> labels, test_labels;
	const std::vector<sparse_row> train = random_rows(45, 6, 4, 3, &labels);
	const std::vector<sparse_row> test = random_rows(11, 6, 4, 5, &test_labels);
	parameter p = parameter();
	p.kernel_type = 2;
	p.gamma = 0.5;
	for (int threads : {1, 3})
	{
		sink.stages.clear();
		test_problem tp(train, labels, test, test_labels, 6);
		ASSERT_EQ(build_kernel_matrices(&tp.prob, &p), KERNEL_OK);
		// The thread count goes to the test matrix alone; the rows and totals reported must not
		// depend on it.
		ASSERT_EQ(build_test_kernel_matrix(&tp.prob, &p, threads), KERNEL_OK);
		ASSERT_EQ(sink.stages.size(), 2u) << threads << " threads";
		const recorded_stage &q = sink.stages[0], &q_test = sink.stages[1];
		EXPECT_EQ(q.what, "Kernel matrix");
		EXPECT_EQ(q.unit, "rows");
		EXPECT_EQ(q.total, 45u);
		// 45 * 45 entries of 8 bytes make 16200; the test matrix has a row per test instance and a
		// column per training one, 11 * 45 * 8 = 3960.
		EXPECT_EQ(q.bytes, 45u * 45u * sizeof(double));
		EXPECT_EQ(q_test.what, "Test kernel matrix");
		EXPECT_EQ(q_test.total, 11u);
		EXPECT_EQ(q_test.bytes, 11u * 45u * sizeof(double));
		expect_complete(q);
		expect_complete(q_test);
	}
}
