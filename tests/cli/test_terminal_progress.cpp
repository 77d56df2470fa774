// The program's progress line, drawn on a file in place of a terminal,
// against a clock the test sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "terminal_progress.h"

namespace {

// The time in seconds that test_clock returns. It is shared by the tests, so a test sets it to 0
// before it begins a stage.
double test_time = 0;

double test_clock()
{
	return test_time;
}

// A file to draw on, in the tests' folder (tmpfile() writes where Windows
// may refuse it), one per test (ctest runs them at once), removed after.
struct scratch_file
{
	std::string path;
	std::FILE *f;

	// The path is declared before the stream, so it is initialised first, as fopen needs it. Mode
	// "w+b" lets the test read back what was drawn and keeps each '\r' as written. The stream may
	// be null, which the tests check.
	scratch_file()
		: path(::testing::TempDir() + "terminal_progress_" +
		       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"),
		  f(std::fopen(path.c_str(), "w+b"))
	{
	}
	~scratch_file()
	{
		if (f != nullptr)
			std::fclose(f);
		// Comes after fclose because Windows does not remove a file that is still open.
		std::remove(path.c_str());
	}
};

// What the line wrote into a file.
std::string written(std::FILE *f)
{
	std::string text;
	// A stream open for both needs repositioning between writing and reading; this also flushes
	// what was drawn.
	std::rewind(f);
	char buffer[512];
	for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
		text.append(buffer, n);
	return text;
}

std::string blanks(size_t n)
{
	return std::string(n, ' ');
}

struct timed_update
{
	// Seconds on the test's clock, counted from the start of the stage.
	double at;
	uint64_t done;
};

struct line_case
{
	const char *title;
	progress_info stage;
	std::vector<timed_update> updates;
	std::string expected;
};

const uint64_t MiB = uint64_t(1) << 20;

}  // namespace

TEST(TerminalProgress, ShowsLongOrLargeStagesAtMostTenTimesASecond)
{
	// 18 visible characters after the '\r', hence size() - 1 blanks to clear them. The update at
	// 1.25 comes only 0.05 after the draw at 1.2 and is not shown.
	const std::string small_line = "\rReading a.txt: 60%";
	// In the large stage the updates at 0.05 and 0.2 fall within a tenth of a second of the draws
	// at 0 and 0.15, so they leave no text. The 36 blanks are the length of "Kernel matrix:
	// 2000/2000 rows (100%)".
	const std::vector<line_case> cases = {
		{"a small stage that ends within a second shows nothing",
		 {"Reading", "a.txt", 100, nullptr, MiB}, {{0.2, 50}, {0.9, 100}}, ""},
		{"a small stage shows once it has run a second, and is cleared",
		 {"Reading", "a.txt", 100, nullptr, MiB}, {{0.5, 10}, {1.2, 60}, {1.25, 70}},
		 small_line + "\r" + blanks(small_line.size() - 1) + "\r"},
		{"a large stage shows from its start, then every tenth of a second",
		 {"Kernel matrix", nullptr, 2000, "rows", 16 * MiB}, {{0.05, 80}, {0.15, 400}, {0.2, 480}, {0.3, 2000}},
		 "\rKernel matrix: 0/2000 rows (0%)"
		 "\rKernel matrix: 400/2000 rows (20%)"
		 "\rKernel matrix: 2000/2000 rows (100%)"
		 "\r" + blanks(36) + "\r"},
		{"reports beyond the total show the total",
		 {"Reading", "b", 10, nullptr, 64 * MiB}, {{0.5, 11}}, "\rReading b: 0%\rReading b: 100%\r" + blanks(15) + "\r"},
	};
	for (const line_case &c : cases)
	{
		scratch_file file;
		std::FILE *f = file.f;
		ASSERT_NE(f, nullptr);
		{
			// The inner block destroys the line before the file is read, so anything its
			// destructor wrote would be compared too.
			terminal_progress line(f, test_clock);
			test_time = 0;
			line.begin(c.stage);
			for (const timed_update &u : c.updates)
			{
				test_time = u.at;
				line.update(u.done);
			}
			line.end();
		}
		EXPECT_EQ(written(f), c.expected) << c.title;
	}
}

TEST(TerminalProgress, LongNameLosesItsStartToKeepTheLineOnOneRow)
{
	const std::string name = "/a/long/path/" + std::string(120, 'd') + "/data.txt";
	scratch_file file;
	std::FILE *f = file.f;
	ASSERT_NE(f, nullptr);
	terminal_progress line(f, test_clock);
	test_time = 0;
	line.begin({"Reading", name.c_str(), 1000, nullptr, 100 * MiB});
	const std::string text = written(f);
	// One '\r' and 79 columns, one short of the usual 80. The name alone has 142 characters.
	ASSERT_EQ(text.size(), 1 + 79u) << text;
	EXPECT_EQ(text.substr(0, 12), "\rReading ...");
	EXPECT_EQ(text.substr(text.size() - 14), "d/data.txt: 0%");
}

TEST(TerminalProgress, NothingIsInstalledWhereTheStreamIsNoTerminal)
{
	scratch_file file;
	std::FILE *f = file.f;
	ASSERT_NE(f, nullptr);
	{
		// The stage is given no stream of its own. Its 64 MiB would show from the start on a
		// terminal, so the empty file is due to the kind of stream, not to the size.
		const terminal_progress_scope scope(f);
		progress_stage stage({"Reading", "c.txt", 10, nullptr, 64 * MiB});
		stage.update(5);
	}
	EXPECT_EQ(written(f), "");
}
