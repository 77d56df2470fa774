// QUELB_write through the stand-in host: the exact text it writes, the
// round trip of the demo data, and its refusals (one "Error: " line or the
// usage text, no file, a 0-by-0 result when one is asked for).
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>

#include <gtest/gtest.h>

#include "alloc_tracker.h"
#include "file_fixture.h"
#include "file_size_limit.h"

namespace {

namespace hs = hoststub;
namespace fs = std::filesystem;
using file_fixture::all_empty;

// These texts are compared whole, the final newline included: none of them ends in ": ", so
// RefusedWithoutAFile asks for equality and not just a matching start.
const std::string usage =
	"Usage: QUELB_write('file', label, instance);\n"
	"writes one line \"label index:value ...\" per instance:\n"
	"label    : a m*1 column vector\n"
	"instance : a d*m sparse matrix, each column is an instance\n";
const std::string bad_name = "Error: file name must be a non-empty character row\n";
const std::string not_double = "Error: label vector and instance matrix must be double\n";
const std::string not_real = "Error: label vector and instance matrix must be real\n";
const std::string not_sparse = "Error: instance matrix must be sparse\n";
const std::string bad_labels = "Error: label vector must be a full (not sparse) vector\n";

// Three instances of three features; the second stores nothing.
file_fixture::columns small_set()
{
	// Compressed columns: jc[i] to jc[i+1] bounds the entries of instance i in ir and pr, so 0, 2,
	// 2, 3 gives two entries, none and one. Rows count from 0 here but from 1 in small_text: rows
	// 0 and 2 come out as 1:0.1 and 3:-2.
	file_fixture::columns c;
	c.labels = {1, -1, 0.5};
	c.jc = {0, 2, 2, 3};
	c.ir = {0, 2, 1};
	c.pr = {0.1, -2, 1e-300};
	c.d = 3;
	return c;
}
const std::string small_text = "1 1:0.1 3:-2\n-1\n0.5 2:1e-300\n";

class WriteModule : public file_fixture::scratch
{
protected:
	// The label and instance pointers are borrowed, so the caller keeps their owners alive; the
	// name's owner is a local that outlasts the call.
	hs::results write(int nlhs, const std::string &file, const mxArray *label, const mxArray *instance)
	{
		hs::array name = hs::chars(file);
		return hs::call(nlhs, {name.get(), label, instance});
	}
};

TEST_F(WriteModule, OneLinePerInstanceInShortestForm)
{
	const file_fixture::columns c = small_set();
	hs::array label = c.label_array(), instance = c.instance_array();
	const std::string file = path("small.txt");
	hs::results r = write(1, file, label.get(), instance.get());
	EXPECT_EQ(hs::console(), "");
	EXPECT_EQ(read_text(file), small_text);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(file_fixture::values(r[0]), std::vector<double>{3});
}

TEST_F(WriteModule, NoResultUnlessAskedFor)
{
	const file_fixture::columns c = small_set();
	hs::array label = c.label_array(), instance = c.instance_array();
	const std::string file = write_text("old.txt", "an older file, replaced\n");
	hs::results r = write(0, file, label.get(), instance.get());
	EXPECT_EQ(hs::console(), "");
	EXPECT_EQ(read_text(file), small_text);
	// Even with nothing asked for there is one result slot, and it must stay null.
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0], nullptr);
}

TEST_F(WriteModule, LabelRowAndSpareCapacity)
{
	// Labels as a row, and a matrix whose storage exceeds its entries: only
	// the stored entries are written.
	file_fixture::columns c = small_set();
	hs::array label = hs::dense(1, 3, c.labels);
	// jc still ends at 3, so this fourth entry belongs to no column. A writer that took the length
	// of ir as the number of entries would let the 99 into the text.
	c.ir.push_back(0);
	c.pr.push_back(99);
	hs::array instance = hs::sparse(3, 3, c.jc, c.ir, c.pr);
	const std::string file = path("spare.txt");
	write(0, file, label.get(), instance.get());
	EXPECT_EQ(hs::console(), "");
	EXPECT_EQ(read_text(file), small_text);
}

TEST_F(WriteModule, NoInstancesGiveAnEmptyFile)
{
	// A matrix without columns still has one column pointer, the 0 that opens jc. The count is
	// then a single zero, unlike the 0-by-0 array of a refusal.
	hs::array label = hs::dense(0, 1), instance = hs::sparse(5, 0, {0}, {}, {});
	const std::string file = path("none.txt");
	hs::results r = write(1, file, label.get(), instance.get());
	EXPECT_EQ(hs::console(), "");
	EXPECT_EQ(read_text(file), "");
	EXPECT_EQ(file_fixture::values(r[0]), std::vector<double>{0});
}

// The demo data read with the reference parser, written by the module and
// parsed again: the same labels, structure and values, bit for bit.
TEST_F(WriteModule, DemoDataRoundTrip)
{
	for (const char *name : {"breast_cancer.train", "breast_cancer.test"})
	{
		const file_fixture::columns original = file_fixture::parse_reference(file_fixture::demo_file(name));
		hs::array label = original.label_array(), instance = original.instance_array();
		const std::string file = path(name);
		write(0, file, label.get(), instance.get());
		EXPECT_EQ(hs::console(), "");
		const file_fixture::columns again = file_fixture::parse_reference(file);
		EXPECT_EQ(again.labels, original.labels) << name;
		EXPECT_EQ(again.jc, original.jc) << name;
		EXPECT_EQ(again.ir, original.ir) << name;
		// The sizes must agree before memcmp reads that many doubles from both arrays. Comparing
		// bytes also tells 0 from -0, which == would take as equal.
		ASSERT_EQ(again.pr.size(), original.pr.size()) << name;
		EXPECT_EQ(memcmp(again.pr.data(), original.pr.data(), original.pr.size() * sizeof(double)), 0)
			<< name;
	}
}

// One refused call. The inputs come from a function because the scratch path is known only once a
// test is running; the lambdas in the table must capture nothing, or they would not convert to
// this plain pointer.
struct bad_call
{
	const char *name;
	std::vector<hs::array> (*inputs)(const std::string &file);
	std::string printed;  // exactly, or the start of the line when it ends in ": "; @ is the file name
};

std::string text_of(const mxArray *a)
{
	char buf[4096];
	return mxGetString(a, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

std::ostream &operator<<(std::ostream &os, const bad_call &c)
{
	return os << c.name;
}

class WriteBadCall : public WriteModule, public ::testing::WithParamInterface<bad_call>
{
};

// The small set with one input replaced (0 name, 1 labels, 2 instances).
std::vector<hs::array> small_inputs(const std::string &file)
{
	const file_fixture::columns c = small_set();
	std::vector<hs::array> v;
	v.push_back(hs::chars(file));
	v.push_back(c.label_array());
	v.push_back(c.instance_array());
	return v;
}

// k must be 0, 1 or 2, since v[k] is unchecked and small_inputs returns three arrays. The other
// inputs stay as they were, so a refusal comes from the replaced one.
template <int k>
std::vector<hs::array> replaced(const std::string &file, hs::array a)
{
	std::vector<hs::array> v = small_inputs(file);
	v[k] = std::move(a);
	return v;
}

// The results of a refused call: the one slot left unfilled when nothing
// was asked for, else a 0-by-0 count.
::testing::AssertionResult refused_results(int nlhs, const hs::results &r)
{
	if (r.size() != 1)
		return ::testing::AssertionFailure() << r.size() << " slots";
	if (nlhs == 0 && r[0] != nullptr)
		return ::testing::AssertionFailure() << "a result nobody asked for";
	return nlhs == 0 ? ::testing::AssertionSuccess() : all_empty(r);
}

TEST_P(WriteBadCall, RefusedWithoutAFile)
{
	const std::string file = path("out.txt");
	std::vector<hs::array> inputs = GetParam().inputs(file);
	const std::vector<const mxArray *> pointers = file_fixture::pointers(inputs);
	for (int nlhs : {0, 1})
	{
		hs::clear_console();
		hs::results r = hs::call(nlhs, pointers);
		const std::string printed = hs::console();
		std::string expected = GetParam().printed;
		// The name is read from the input that was passed, not from file: MissingDirectory passes
		// another path, and its message must show that one.
		const size_t at = expected.find('@');
		if (at != std::string::npos)
			expected.replace(at, 1, text_of(pointers[0]));
		// Here only the start of the message is fixed, as what follows is not part of the table.
		// Searching with rfind from position 0 can match only at the very start, and the newline
		// count makes sure that nothing but this one line was printed.
		if (expected.size() >= 2 && expected.compare(expected.size() - 2, 2, ": ") == 0)
		{
			EXPECT_EQ(printed.rfind(expected, 0), 0u) << printed;
			EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
		}
		else
		{
			EXPECT_EQ(printed, expected);
		}
		EXPECT_TRUE(refused_results(nlhs, r));
		EXPECT_FALSE(fs::exists(file));
	}
}

// A failure the module cannot know (the host's console failing on the
// refusal's line) is reported as such, and still no file is written.
TEST_P(WriteBadCall, UnknownFailureWhilePrintingIsReportedAsInternal)
{
	const std::string file = path("out.txt");
	std::vector<hs::array> inputs = GetParam().inputs(file);
	const std::vector<const mxArray *> pointers = file_fixture::pointers(inputs);
	for (int nlhs : {0, 1})
	{
		// 0 makes the first print fail, which is the refusal's own line, and -1 turns the fault
		// off again. The internal message must then stand alone, whatever the refusal was.
		host_faults::fail_nth_print(0);
		hs::results r = hs::call(nlhs, pointers);
		EXPECT_EQ(host_faults::printed(), "Error: internal failure, the call was abandoned\n");
		host_faults::fail_nth_print(-1);
		EXPECT_TRUE(refused_results(nlhs, r));
		EXPECT_FALSE(fs::exists(file));
	}
}

// Each row runs through both tests of WriteBadCall. The last lambda makes its name part of the
// test's name, so the names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
	Calls, WriteBadCall,
	::testing::Values(
		bad_call{"TwoInputs",
		         [](const std::string &f) {
			         std::vector<hs::array> v = small_inputs(f);
			         v.pop_back();
			         return v;
		         },
		         usage},
		bad_call{"FourInputs",
		         [](const std::string &f) {
			         std::vector<hs::array> v = small_inputs(f);
			         v.push_back(hs::dense(1, 1));
			         return v;
		         },
		         usage},
		bad_call{"NameIsANumber", [](const std::string &f) { return replaced<0>(f, hs::dense(1, 1, {1})); },
		         bad_name},
		bad_call{"NameIsEmpty", [](const std::string &f) { return replaced<0>(f, hs::chars("")); }, bad_name},
		bad_call{"DenseInstances",
		         [](const std::string &f) {
			         // The values go column by column: 0.1, 0, -2, then three zeros, then 0,
			         // 1e-300, 0. These are small_set's numbers in full storage, so the storage
			         // alone causes the refusal.
			         return replaced<2>(f, hs::dense(3, 3, {0.1, 0, -2, 0, 0, 0, 0, 1e-300, 0}));
		         },
		         not_sparse},
		bad_call{"SingleInstances", [](const std::string &f) { return replaced<2>(f, hs::single(3, 3)); },
		         not_double},
		bad_call{"CharacterInstances", [](const std::string &f) { return replaced<2>(f, hs::chars("abc")); },
		         not_double},
		bad_call{"SingleLabels",
		         [](const std::string &f) { return replaced<1>(f, hs::single(3, 1, {1, -1, 1})); }, not_double},
		bad_call{"ComplexInstances",
		         [](const std::string &f) {
			         // The temporary array lives until the end of the full expression, so the
			         // pointer from get() is still valid while complex_copy runs.
			         return replaced<2>(f, hs::complex_copy(small_set().instance_array().get(), {0, 1}));
		         },
		         not_real},
		bad_call{"ComplexLabels",
		         [](const std::string &f) { return replaced<1>(f, hs::complex_copy(small_set().label_array().get(), {})); },
		         not_real},
		bad_call{"SparseLabels",
		         [](const std::string &f) { return replaced<1>(f, hs::sparse_from_dense(3, 1, {1, -1, 1})); },
		         bad_labels},
		bad_call{"LabelMatrix", [](const std::string &f) { return replaced<1>(f, hs::dense(3, 2)); }, bad_labels},
		bad_call{"TwoLabelsForThreeInstances",
		         [](const std::string &f) { return replaced<1>(f, hs::dense(2, 1, {1, -1})); },
		         "Error: 2 labels do not match the 3 instances (columns of the instance matrix)\n"},
		bad_call{"RowsNotAscending",
		         [](const std::string &f) {
			         return replaced<2>(f, hs::sparse(3, 3, {0, 0, 2, 2}, {2, 0}, {1, 1}));
		         },
		         "Error: @ line 2: "},
		bad_call{"MissingDirectory",
		         [](const std::string &f) {
			         return replaced<0>(f, hs::chars((fs::path(f).parent_path() / "no_dir" / "out.txt").string()));
		         },
		         "Error: cannot open @ for writing: "}),
	[](const ::testing::TestParamInfo<bad_call> &info) { return std::string(info.param.name); });

TEST_F(WriteModule, ThreeResultsAskedFor)
{
	std::vector<hs::array> inputs = small_inputs(path("out.txt"));
	hs::results r = hs::call(2, {inputs[0].get(), inputs[1].get(), inputs[2].get()});
	EXPECT_EQ(hs::console(), usage);
	EXPECT_TRUE(all_empty(r));
	EXPECT_FALSE(fs::exists(path("out.txt")));
}

// The count cannot be returned when the host is out of memory, however it
// says so; the file is written all the same, and the message says that.
TEST_F(WriteModule, HostOutOfMemoryForTheCount)
{
	using host_faults::failure;
	for (failure how : {failure::null, failure::bad_alloc, failure::host_error})
	{
		// The inputs are built before the fault is armed, so that the creation that fails is one
		// made during the call.
		std::vector<hs::array> inputs = small_inputs(path("out.txt"));
		hs::clear_console();
		host_faults::fail_nth_creation(0, how);
		hs::results r = hs::call(1, {inputs[0].get(), inputs[1].get(), inputs[2].get()});
		host_faults::fail_nth_creation(-1);
		EXPECT_EQ(hs::console(), "Error: not enough memory for the results (the file was written)\n")
			<< "failure " << (int)how;
		// The slot is null here, not 0-by-0 as after a refusal.
		ASSERT_EQ(r.size(), 1u);
		EXPECT_EQ(r[0], nullptr);
		EXPECT_EQ(read_text(path("out.txt")), small_text);
	}
}

#if !defined(_WIN32)
// A write that fails part way (past a file size limit) or on a full device
// prints the message naming the file; an existing file is kept as it was,
// the device is left.
TEST_F(WriteModule, FailedWriteKeepsTheOldFile)
{
	const std::string file = write_text("old.txt", "an older file, kept\n");
	{
		// small_text is 29 bytes long, so a limit of 10 stops the write part way. The block
		// confines the limit object to the call and the check of its result.
		std::vector<hs::array> inputs = small_inputs(file);
		file_size_limit limit(10);
		ASSERT_TRUE(limit.set());
		hs::results r = hs::call(1, {inputs[0].get(), inputs[1].get(), inputs[2].get()});
		EXPECT_TRUE(all_empty(r));
	}
	EXPECT_EQ(hs::console(), "Error: " + file + ": write failed: " + strerror(EFBIG) + "\n");
	EXPECT_EQ(read_text(file), "an older file, kept\n");
	// One directory entry, the old file itself, means that no partly written file was left beside
	// it.
	EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file).parent_path()), fs::directory_iterator()), 1);

	// /dev/full is not on every system; it refuses each write with ENOSPC. The skip comes after
	// the checks above, which have then already run.
	if (!fs::exists("/dev/full"))
		GTEST_SKIP() << "no /dev/full";
	hs::clear_console();
	std::vector<hs::array> inputs = small_inputs("/dev/full");
	hs::results r = hs::call(1, {inputs[0].get(), inputs[1].get(), inputs[2].get()});
	EXPECT_TRUE(all_empty(r));
	EXPECT_EQ(hs::console(), std::string("Error: /dev/full: write failed: ") + strerror(ENOSPC) + "\n");
	EXPECT_TRUE(fs::exists("/dev/full"));
}
#endif

// Every allocation of the writer made to fail in turn: one "Error: " line,
// no file, nothing left behind.
TEST_F(WriteModule, EveryAllocationFailureIsReported)
{
	if (!alloc_tracker::available())
		GTEST_SKIP() << "allocator not wrapped in this build";
	std::vector<hs::array> inputs = small_inputs(path("out.txt"));
	std::vector<const mxArray *> pointers = {inputs[0].get(), inputs[1].get(), inputs[2].get()};
	int failures = 0;
	// Pass k makes allocation k fail, counting from 0, and the loop ends at the first pass that
	// finishes without reaching its failure. A call with five allocations would fail for k = 0 to
	// 4 and succeed at 5. The inputs are made beforehand, so they are not counted.
	for (long k = 0;; k++)
	{
		hs::clear_console();
		alloc_tracker::start(k);
		hs::results r = hs::call(1, pointers);
		alloc_tracker::stop();
		EXPECT_EQ(alloc_tracker::live(), 0) << "after failing allocation " << k;
		// The successful pass has to be the last: it leaves out.txt behind, and the failing passes
		// require that no such file exists.
		if (!alloc_tracker::injected())
		{
			EXPECT_EQ(hs::console(), "");
			EXPECT_EQ(read_text(path("out.txt")), small_text);
			break;
		}
		++failures;
		const std::string printed = hs::console();
		EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;
		EXPECT_NE(printed.find("memory"), std::string::npos) << printed;
		EXPECT_TRUE(all_empty(r));
		EXPECT_FALSE(fs::exists(path("out.txt")));
	}
	// Without this the test would pass even if no failure were ever injected, as the loop would
	// end at k = 0.
	EXPECT_GE(failures, 2);
}

} // namespace
