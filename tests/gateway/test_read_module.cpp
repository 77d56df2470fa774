// QUELB_read through the stand-in host: what a file becomes (a label
// column and a sparse matrix with one instance per column), and how every
// refusal looks: one line naming the file (and the line, for a malformed
// one), 0-by-0 results, nothing left behind.
#include <algorithm>

#include <gtest/gtest.h>

#include "alloc_tracker.h"
#include "file_fixture.h"

namespace {

namespace hs = hoststub;
using file_fixture::all_empty;
using file_fixture::column_starts;
using file_fixture::rows;
using file_fixture::values;

const std::string usage =
	"Usage: [label, instance] = QUELB_read('file');\n"
	"reads a file of lines \"label index:value ...\" (1-based ascending indices):\n"
	"label    : a m*1 column vector\n"
	"instance : a d*m sparse matrix, each column is an instance\n";
const std::string bad_name = "Error: file name must be a non-empty character row\n";

class ReadModule : public file_fixture::scratch
{
protected:
	// Calls with the file name as the only input, and with two results unless a test asks
	// otherwise. The name array lives only for the call.
	hs::results read(const std::string &file, int nlhs = 2)
	{
		hs::array name = hs::chars(file);
		return hs::call(nlhs, {name.get()});
	}
};

TEST_F(ReadModule, FileBecomesLabelColumnAndInstanceColumns)
{
	// Blank lines, a line with a label only, spaces, tabs and a CRLF end.
	const std::string file = write_text("small.txt",
	                                    "+1 1:0.5 3:-2\n"
	                                    "\n"
	                                    "-1\n"
	                                    " \t \n"
	                                    "  0.25\t2:1e-3 3:4   \r\n");
	// Five lines, two of them blank, make three instances.
	hs::results r = read(file);
	EXPECT_EQ(hs::console(), "");
	ASSERT_EQ(r.size(), 2u);
	EXPECT_FALSE(mxIsSparse(r[0]));
	EXPECT_EQ(mxGetM(r[0]), 3u);
	EXPECT_EQ(mxGetN(r[0]), 1u);
	EXPECT_EQ(values(r[0]), (std::vector<double>{1, -1, 0.25}));

	ASSERT_TRUE(mxIsSparse(r[1]));
	EXPECT_EQ(mxGetM(r[1]), 3u);  // the largest index
	EXPECT_EQ(mxGetN(r[1]), 3u);
	// The label-only line gives an empty column, seen as the repeated 2; it still counts as an
	// instance.
	EXPECT_EQ(column_starts(r[1]), (std::vector<mwIndex>{0, 2, 2, 4}));
	// Indices 1 and 3, then 2 and 3 of the file, each less one.
	EXPECT_EQ(rows(r[1]), (std::vector<mwIndex>{0, 2, 1, 2}));
	EXPECT_EQ(values(r[1]), (std::vector<double>{0.5, -2, 1e-3, 4}));
}

TEST_F(ReadModule, DemoDataMatchesAnIndependentParse)
{
	const std::string file = file_fixture::demo_file("breast_cancer.train");
	// The expected columns come from a separate parser in the fixture, so an error in the reader
	// is not simply repeated here.
	const file_fixture::columns expected = file_fixture::parse_reference(file);
	hs::results r = read(file);
	EXPECT_EQ(hs::console(), "");
	ASSERT_EQ(r.size(), 2u);
	EXPECT_EQ(mxGetM(r[0]), 398u);
	EXPECT_EQ(mxGetM(r[1]), 30u);
	EXPECT_EQ(mxGetN(r[1]), 398u);
	// The last column start is the number of stored entries. A full matrix would have 398 * 30 =
	// 11940, so one entry is absent from the file.
	EXPECT_EQ(mxGetJc(r[1])[398], 11939);
	// A check on the reference parser itself, against a known number of positive labels.
	EXPECT_EQ(std::count(expected.labels.begin(), expected.labels.end(), 1.0), 148);
	EXPECT_EQ(values(r[0]), expected.labels);
	EXPECT_EQ(column_starts(r[1]), expected.jc);
	EXPECT_EQ(rows(r[1]), expected.ir);
	EXPECT_EQ(values(r[1]), expected.pr);
}

TEST_F(ReadModule, EmptyFileGivesEmptyColumns)
{
	hs::results r = read(write_text("empty.txt", "\n\n"));
	EXPECT_EQ(hs::console(), "");
	// A file without instances is no refusal: the labels are 0-by-1 and nothing is printed,
	// whereas a refused file gives 0-by-0 results and a message.
	EXPECT_EQ(mxGetM(r[0]), 0u);
	EXPECT_EQ(mxGetN(r[0]), 1u);
	EXPECT_EQ(mxGetM(r[1]), 0u);
	EXPECT_EQ(mxGetN(r[1]), 0u);
}

TEST_F(ReadModule, OneResultReturnsTheLabelsOnly)
{
	const std::string file = write_text("two.txt", "1 1:1\n-1 2:1\n");
	// A call that asks for no result still gets one, as the host can show it as the answer.
	for (int nlhs : {0, 1})
	{
		hs::results r = read(file, nlhs);
		ASSERT_EQ(r.size(), 1u);
		EXPECT_EQ(values(r[0]), (std::vector<double>{1, -1}));
	}
}

struct malformed
{
	const char *name;
	std::string text;
	// Counted from 1 with blank lines included. The shared good text has three lines, the second
	// blank, so a bad line after it is number 4.
	int line;
};

std::ostream &operator<<(std::ostream &os, const malformed &c)
{
	return os << c.name;
}

// The fixture already is a test, so only the parameter interface is added.
class ReadMalformed : public ReadModule, public ::testing::WithParamInterface<malformed>
{
};

TEST_P(ReadMalformed, RefusedWithFileAndLine)
{
	const std::string file = write_text("bad.txt", GetParam().text);
	hs::results r = read(file);
	const std::string printed = hs::console();
	// The message must begin with the file and the line; the wording of the reason is left open.
	const std::string where = "Error: " + file + " line " + std::to_string(GetParam().line) + ": ";
	EXPECT_EQ(printed.rfind(where, 0), 0u) << printed;
	// The extra 1 stands for the closing newline, so at least one character of reason has to
	// follow the prefix.
	EXPECT_GT(printed.size(), where.size() + 1) << "no reason given";
	// Exactly one newline, and at the end, means a single complete line.
	EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
	EXPECT_EQ(printed.back(), '\n');
	ASSERT_EQ(r.size(), 2u);
	EXPECT_TRUE(all_empty(r));
}

// The good lines before the bad one, so that the line number counts.
const std::string good = "1 1:1 2:2\n\n-1 3:1\n";

// Each case breaks one rule of the format. Indices must start at 1 and strictly ascend, numbers
// must use up their whole word, and every entry needs a colon and a value. LastLineWithoutNewline
// checks that a final line without its newline is still examined.
INSTANTIATE_TEST_SUITE_P(
	Files, ReadMalformed,
	::testing::Values(malformed{"NoLabel", good + "1:2 3:4\n", 4},
	                  malformed{"IndexZero", good + "1 0:2\n", 4},
	                  malformed{"NegativeIndex", good + "1 -3:2\n", 4},
	                  malformed{"IndicesNotAscending", good + "1 2:1 1:1\n", 4},
	                  malformed{"RepeatedIndex", "1 2:1 2:1\n", 1},
	                  malformed{"ValueNotANumber", good + "-1 1:abc\n", 4},
	                  malformed{"ValueWithTrailingText", good + "-1 1:1.5x\n", 4},
	                  malformed{"LabelNotANumber", good + "yes 1:1\n", 4},
	                  malformed{"MissingColon", good + "1 1 2\n", 4},
	                  malformed{"MissingValue", "1 1:\n", 1},
	                  malformed{"LastLineWithoutNewline", good + "1 2:1 2:3", 4},
	                  // A line of 1.5 million entries (beyond the reader's
	                  // first buffer), wrong at its end.
	                  malformed{"LongLineWrongAtItsEnd",
	                            [] {
		                            // Indices ascend from 1 to 1500000 and are valid up to there.
		                            std::string line = "1";
		                            for (int k = 1; k <= 1500000; k++)
			                            line += " " + std::to_string(k) + ":1";
		                            // Index 5 after 1500000 is the only error, so it is found only
		                            // if the whole line was read; the line number must also still
		                            // be 4.
		                            return good + line + " 5:1\n";
	                            }(),
	                            4}),
	[](const ::testing::TestParamInfo<malformed> &info) { return std::string(info.param.name); });

TEST_F(ReadModule, LongLineIsRead)
{
	// A million valid entries on one line, after a short line that shows that instances of very
	// different length can share a file.
	std::string line = "1";
	for (int k = 1; k <= 1000000; k++)
		line += " " + std::to_string(k) + ":0.5";
	hs::results r = read(write_text("long.txt", "-1 1:1\n" + line + "\n"));
	EXPECT_EQ(hs::console(), "");
	ASSERT_TRUE(mxIsSparse(r[1]));
	EXPECT_EQ(mxGetM(r[1]), 1000000u);
	// One entry in the first column and 1000000 in the second, hence the last start of 1000001.
	EXPECT_EQ(column_starts(r[1]), (std::vector<mwIndex>{0, 1, 1000001}));
}

TEST_F(ReadModule, MissingFileIsNamed)
{
	const std::string file = path("no_such_file.txt");
	hs::results r = read(file);
	const std::string printed = hs::console();
	// The text after the second colon is the reason for the failure and is not compared.
	const std::string expected = "Error: cannot open " + file + ": ";
	EXPECT_EQ(printed.rfind(expected, 0), 0u) << printed;
	EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
	EXPECT_TRUE(all_empty(r));
}

struct bad_call
{
	const char *name;
	int nlhs;
	// A function, because two tests run over each case and each needs its own arrays.
	std::vector<hs::array> (*inputs)();
	std::string printed;
};

std::ostream &operator<<(std::ostream &os, const bad_call &c)
{
	return os << c.name;
}

class ReadBadCall : public ReadModule, public ::testing::WithParamInterface<bad_call>
{
};

TEST_P(ReadBadCall, RefusedWithEmptyResults)
{
	// Owns the arrays the pointers refer to, so it has to stay alive through the call.
	std::vector<hs::array> inputs = GetParam().inputs();
	const std::vector<const mxArray *> pointers = file_fixture::pointers(inputs);
	hs::results r = hs::call(GetParam().nlhs, pointers);
	EXPECT_EQ(hs::console(), GetParam().printed);
	// One result exists even when none is asked for. The refusal of three results still fills all
	// three, each empty.
	EXPECT_EQ(r.size(), (size_t)std::max(GetParam().nlhs, 1));
	EXPECT_TRUE(all_empty(r));
}

// Moves the array into the vector; a braced list would have to copy it.
std::vector<hs::array> one(hs::array a)
{
	std::vector<hs::array> v;
	v.push_back(std::move(a));
	return v;
}

// A failure the module cannot know (the host's console failing on the
// refusal's first line) is reported as such, with the same empty results.
TEST_P(ReadBadCall, UnknownFailureWhilePrintingIsReportedAsInternal)
{
	std::vector<hs::array> inputs = GetParam().inputs();
	const std::vector<const mxArray *> pointers = file_fixture::pointers(inputs);
	// The first print of the call fails, which is the refusal message itself; -1 below turns the
	// failure off again.
	host_faults::fail_nth_print(0);
	hs::results r = hs::call(GetParam().nlhs, pointers);
	// The usage or name message must not show up, only the line that replaces it.
	EXPECT_EQ(host_faults::printed(), "Error: internal failure, the call was abandoned\n");
	host_faults::fail_nth_print(-1);
	EXPECT_EQ(r.size(), (size_t)std::max(GetParam().nlhs, 1));
	EXPECT_TRUE(all_empty(r));
}

// ... and so it is once a file was read, with what was read released:
// a malformed file's message, or the memory message of a good file whose
// result the host cannot create, is the line the console fails on.
TEST_F(ReadModule, UnknownFailureAfterReadingIsReportedAsInternal)
{
	struct
	{
		const char *text;
		long failing_creation;  // -1: none
	} cases[] = {{"1 1:1\n-1 2:1 2:1\n", -1}, {"1 1:1\n-1 2:1\n", 0}};
	for (const auto &c : cases)
	{
		// Written before the tracking starts, so the file's own making is not counted.
		const std::string file = write_text("one.txt", c.text);
		alloc_tracker::start();
		// For the second case the first result cannot be created, which leads to the memory
		// message; in the first case -1 injects nothing and the malformed line supplies the
		// message.
		host_faults::fail_nth_creation(c.failing_creation);
		host_faults::fail_nth_print(0);
		hs::results r = read(file);
		const std::string printed = host_faults::printed();
		host_faults::fail_nth_print(-1);
		host_faults::fail_nth_creation(-1);
		alloc_tracker::stop();
		EXPECT_EQ(printed, "Error: internal failure, the call was abandoned\n") << c.text;
		EXPECT_TRUE(all_empty(r));
		// The exception leaves the module's normal path, so this shows that labels and entries
		// already read are released on that path as well.
		EXPECT_EQ(alloc_tracker::live(), 0) << c.text;
	}
}

// Wrong argument or result counts print the usage, unusable names the name message. NameHoldsANul
// gives its length of 3 explicitly, as the string would otherwise end at the NUL and become the
// valid name "a".
INSTANTIATE_TEST_SUITE_P(
	Calls, ReadBadCall,
	::testing::Values(
		bad_call{"NoInput", 2, [] { return std::vector<hs::array>(); }, usage},
		bad_call{"TwoInputs", 2,
		         [] {
			         std::vector<hs::array> v = one(hs::chars("a.txt"));
			         v.push_back(hs::dense(1, 1, {30}));
			         return v;
		         },
		         usage},
		bad_call{"ThreeResults", 3, [] { return one(hs::chars("a.txt")); }, usage},
		bad_call{"NameIsANumber", 2, [] { return one(hs::dense(1, 1, {3})); }, bad_name},
		bad_call{"NameIsEmpty", 2, [] { return one(hs::chars("")); }, bad_name},
		bad_call{"NameIsACharacterMatrix", 2, [] { return one(hs::char_matrix(2, 2, "abcd")); }, bad_name},
		bad_call{"NameHoldsANul", 2, [] { return one(hs::chars(std::string("a\0b", 3))); }, bad_name}),
	[](const ::testing::TestParamInfo<bad_call> &info) { return std::string(info.param.name); });

TEST_F(ReadModule, HostOutOfMemoryForEitherResult)
{
	using host_faults::failure;
	const std::string file = write_text("two.txt", "1 1:1\n-1 2:1\n");
	for (failure how : {failure::null, failure::bad_alloc, failure::host_error})
	{
		// Two results mean two creations. Each is made to fail in each of the three ways, six
		// calls in all, and a result already created must not be returned on its own.
		for (long k : {0, 1})
		{
			hs::clear_console();
			host_faults::fail_nth_creation(k, how);
			hs::results r = read(file);
			EXPECT_EQ(hs::console(), "Error: not enough memory for the results\n")
				<< "failure " << (int)how << ", creation " << k;
			EXPECT_TRUE(all_empty(r));
		}
	}
}

// Every allocation of the reader made to fail in turn: each such call
// prints one "Error: " line and returns empty results, and none leaves a
// block behind.
TEST_F(ReadModule, EveryAllocationFailureIsReported)
{
	// Without the wrapped allocator no failure could be injected, and the test would have nothing
	// to show.
	if (!alloc_tracker::available())
		GTEST_SKIP() << "allocator not wrapped in this build";
	const std::string file = file_fixture::demo_file("breast_cancer.test");
	// Made once outside the loop, so its own allocations are not among those that fail.
	hs::array name = hs::chars(file);
	int failures = 0;
	// Has no bound of its own: k moves past the last allocation in the end, and the call that then
	// runs without an injected failure leaves the loop.
	for (long k = 0;; k++)
	{
		hs::clear_console();
		alloc_tracker::start(k);
		hs::results r = hs::call(2, {name.get()});
		alloc_tracker::stop();
		// Checked for successful calls too, not just for those that report an error.
		EXPECT_EQ(alloc_tracker::live(), 0) << "after failing allocation " << k;
		const std::string printed = hs::console();
		if (printed.empty())
		{
			// A complete result (a failed shrink keeps the larger block).
			EXPECT_EQ(mxGetN(r[1]), 171u);
			// Nothing printed and nothing injected means that each allocation has had its turn. If
			// one was injected, the reader coped with it, and the search goes on.
			if (!alloc_tracker::injected())
				break;
			continue;
		}
		++failures;
		EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;
		// The reason given must be memory and not, say, a malformed line caused by a half-filled
		// buffer.
		EXPECT_NE(printed.find("memory"), std::string::npos) << printed;
		EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
		EXPECT_TRUE(all_empty(r));
	}
	// Guards against a loop that ends at once without a single reported failure.
	EXPECT_GE(failures, 2);
}

} // namespace
