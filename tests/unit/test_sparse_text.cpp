// Reader and writer of the sparse text format.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sparse_text.h"
#include "double_bits.h"
#include "splitmix.h"
#include "thread_count.h"

namespace {

namespace fs = std::filesystem;

// A record that frees itself.
struct read_result
{
	// Holds arrays that the parser allocates. They stay null after a failed read, which the tests
	// use to check that nothing was left behind.
	sparse_text_data data;
	sparse_text_status status;
	char message[sparse_text_message_size];

	// Puts the record in its empty state first, so the destructor can free it even if the test
	// stops before any read has filled it.
	read_result()
	{
		init_sparse_text_data(&data);
	}
	~read_result()
	{
		free_sparse_text_data(&data);
	}
	// A copy would hold the same array pointers, and both destructors would then free them.
	read_result(const read_result &) = delete;
	read_result &operator=(const read_result &) = delete;

	// Copies the m + 1 column starts; column i owns the entries jc[i] up to, but not including,
	// jc[i + 1]. Call it only after a successful read: after a failed one jc is null while the
	// range still asks for one element.
	std::vector<int64_t> jc() const
	{
		return std::vector<int64_t>(data.jc, data.jc + data.m + 1);
	}
	std::vector<int64_t> ir() const
	{
		return std::vector<int64_t>(data.ir, data.ir + data.nnz);
	}
};

// A scratch directory for the files of one test.
class SparseText : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
		// The name joins the test's name and the address of this fixture object, so different
		// tests do not share a directory even when they use the same file names.
		dir_ = fs::temp_directory_path() / (std::string("quelb_io_") + info->name() + "_"
		                                    + std::to_string(reinterpret_cast<uintptr_t>(this)));
		fs::create_directories(dir_);
	}
	void TearDown() override
	{
		// The overload that takes an error code does not throw, so a directory that cannot be
		// removed does not turn into a test failure here.
		std::error_code ec;
		fs::remove_all(dir_, ec);
	}

	// Only composes the name and creates nothing. The tests for a missing file, a missing
	// directory and refused matrices depend on that.
	std::string path(const char *name) const
	{
		return (dir_ / name).string();
	}

	std::string write_text(const char *name, const std::string &text) const
	{
		std::string p = path(name);
		// Binary mode keeps the bytes as given. In text mode Windows would write "\n" as "\r\n",
		// and the cases that tell LF from CRLF would no longer test what they spell out.
		FILE *f = fopen(p.c_str(), "wb");
		// The fatal ASSERT macros need a function that returns void, so this one records the
		// failure with EXPECT, skips the write when the file did not open, and still returns the
		// path.
		EXPECT_NE(f, nullptr);
		if (f != nullptr)
		{
			EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
			fclose(f);
		}
		return p;
	}

	// Leaves the thread count at its default. Tests that vary the threads call read_sparse_text
	// directly.
	void read(const std::string &p, read_result *r) const
	{
		r->status = read_sparse_text(p.c_str(), &r->data, r->message, sizeof r->message);
	}

	fs::path dir_;
};

// The parse cuts the text into one part per thread and puts the parts
// together again: the result, or the message, does not depend on the number
// of threads.
const unsigned thread_counts[] = {2, 3, 7, 16, 64};

// Parses from memory under the fixed name "t", which is why the messages expected by its callers
// start with "Error: t". The limit max_count applies to the instances and to the stored entries
// alike, and tests lower it to reach the limit with short texts.
void parse_in(const std::string &text, unsigned threads, read_result *r,
              int64_t max_count = sparse_text_max_count)
{
	r->status = parse_sparse_text(text.data(), text.size(), "t", &r->data, r->message, sizeof r->message,
	                              threads, max_count);
}

// Same status, message and arrays, bit for bit.
void expect_same(const read_result &a, const read_result &b, const std::string &what)
{
	EXPECT_EQ(a.status, b.status) << what;
	EXPECT_STREQ(a.message, b.message) << what;
	// The two sizes are fatal checks because they set the lengths of the comparisons below; with
	// unequal sizes memcmp could run past the shorter array. A fatal failure leaves only this
	// function, and the calling test goes on.
	ASSERT_EQ(a.data.m, b.data.m) << what;
	ASSERT_EQ(a.data.nnz, b.data.nnz) << what;
	EXPECT_EQ(a.data.d, b.data.d) << what;
	// Failed reads have null arrays, which jc() and memcmp must not touch. Two nulls compare equal
	// and end the check; one null beside a real array is reported as a difference.
	if (a.data.jc == nullptr || b.data.jc == nullptr)
	{
		EXPECT_EQ(a.data.jc, b.data.jc) << what;
		return;
	}
	// Comparing bytes tells -0.0 from 0.0 and accepts equal NaN patterns, neither of which == on
	// doubles would do.
	EXPECT_EQ(memcmp(a.data.labels, b.data.labels, size_t(a.data.m) * sizeof(double)), 0) << what;
	EXPECT_EQ(a.jc(), b.jc()) << what;
	EXPECT_EQ(a.ir(), b.ir()) << what;
	EXPECT_EQ(memcmp(a.data.pr, b.data.pr, size_t(a.data.nnz) * sizeof(double)), 0) << what;
}

// Lines of every layout the reader tolerates: LF and CRLF ends, blank and
// whitespace-only lines, tabs, trailing spaces, labels only, and (unless
// `final_newline`) a last line without its end.
std::string mixed_text(int lines, uint64_t seed, bool final_newline = true)
{
	// The text depends only on the arguments, so a failure can be repeated with the same seed.
	// Adding, removing or reordering a call to next() changes every later line, and with it the
	// number of instances that callers check.
	generator g{seed};
	const char *blanks[] = {"", " ", "\t", " \t"};
	std::string text;
	for (int i = 0; i < lines; ++i)
	{
		// About one line in four is blank. Such a line makes no instance but still counts in the
		// line numbers.
		if (g.next() % 4 == 0)
			text += blanks[g.next() % 4];
		else
		{
			text += (g.next() & 1) ? "+1" : "-1";
			int64_t index = 0;
			for (uint64_t k = g.next() % 6; k > 0; --k)
			{
				// Each step is 1 to 50, so the indices rise strictly as the reader demands, and
				// with at most five entries they stay at or below 250.
				index += 1 + int64_t(g.next() % 50);
				text += (g.next() % 3 == 0) ? "\t" : " ";
				// The number before the exponent runs from -1000 to 1000, so values lie between -1
				// and 1; -250 becomes "-250e-3", that is -0.25.
				text += std::to_string(index) + ":" + std::to_string(int64_t(g.next() % 2001) - 1000) + "e-3";
			}
			if (g.next() % 5 == 0)
				text += "  ";
		}
		if (i + 1 < lines || final_newline)
			text += (g.next() & 1) ? "\r\n" : "\n";
	}
	return text;
}

// A text and the arrays it must produce. The indices in ir count from 0 while those in the text
// count from 1, and d is the largest index found in the text, or 0 when there are no entries.
struct good_case
{
	const char *name;
	std::string text;
	std::vector<double> labels;
	std::vector<int64_t> jc, ir;
	std::vector<double> pr;
	int64_t d;
};

TEST_F(SparseText, ReadsTolerantLayouts)
{
	const double inf = std::numeric_limits<double>::infinity();
	const good_case cases[] = {
		{"two lines", "+1 1:0.5 3:-2\n-1 2:4\n", {1, -1}, {0, 2, 3}, {0, 2, 1}, {0.5, -2, 4}, 3},
		{"no final newline", "1 2:3", {1}, {0, 1}, {1}, {3}, 2},
		{"blank lines, spaces and tabs", "\n  \n\t1\t1:1  2:2 \t\n\n \n-1 5:5\n\n",
		 {1, -1}, {0, 2, 3}, {0, 1, 4}, {1, 2, 5}, 5},
		{"CRLF", "1 1:1\r\n\r\n-1 2:2\r\n", {1, -1}, {0, 1, 2}, {0, 1}, {1, 2}, 2},
		{"CRLF without final newline", "1 1:1\r\n2 3:3\r", {1, 2}, {0, 1, 2}, {0, 2}, {1, 3}, 3},
		{"label only, empty column", "3\n-1 \n", {3, -1}, {0, 0, 0}, {}, {}, 0},
		{"empty file", "", {}, {0}, {}, {}, 0},
		{"only blank lines", "\n \r\n\t\n", {}, {0}, {}, {}, 0},
		{"number forms", "-2.5e1 1:+3 2:-0 3:.5 4:5. 5:1E-2 6:00 007:inf 8:-Infinity\n",
		 {-25}, {0, 8}, {0, 1, 2, 3, 4, 5, 6, 7}, {3, -0.0, 0.5, 5, 0.01, 0, inf, -inf}, 8},
		{"leading zeros in an index", "0 0001:1 02:2\n", {0}, {0, 2}, {0, 1}, {1, 2}, 2},
		{"underflow gives signed zero", "1 1:1e-400 2:-1e-999999999999\n", {1}, {0, 2}, {0, 1},
		 {0.0, -0.0}, 2},
		{"largest index", "1 2147483647:1\n", {1}, {0, 1}, {2147483646}, {1}, 2147483647},
	};
	for (const good_case &c : cases)
	{
		std::string p = write_text("good.txt", c.text);
		read_result from_file, from_memory;
		read(p, &from_file);
		// The same bytes go through the memory parser as through the file reader, and both results
		// must meet the same expectations, so the two entry points cannot drift apart unnoticed.
		from_memory.status = parse_sparse_text(c.text.data(), c.text.size(), "good.txt",
		                                       &from_memory.data, from_memory.message,
		                                       sizeof from_memory.message);
		for (const read_result *r : {&from_file, &from_memory})
		{
			ASSERT_EQ(r->status, sparse_text_ok) << c.name << ": " << r->message;
			EXPECT_STREQ(r->message, "") << c.name;
			EXPECT_EQ(r->data.m, int64_t(c.labels.size())) << c.name;
			EXPECT_EQ(r->data.d, c.d) << c.name;
			EXPECT_EQ(r->data.nnz, int64_t(c.pr.size())) << c.name;
			EXPECT_EQ(std::vector<double>(r->data.labels, r->data.labels + r->data.m), c.labels) << c.name;
			EXPECT_EQ(r->jc(), c.jc) << c.name;
			EXPECT_EQ(r->ir(), c.ir) << c.name;
			// Repeats the size check as a fatal one, because the loop below indexes both arrays up
			// to the expected length.
			ASSERT_EQ(r->data.nnz, int64_t(c.pr.size())) << c.name;
			// Compares bit patterns, since == would accept 0.0 where the cases for "-0" and the
			// negative underflow expect -0.0.
			for (size_t k = 0; k < c.pr.size(); ++k)
				EXPECT_EQ(bits(r->data.pr[k]), bits(c.pr[k])) << c.name << ", entry " << k;
			// Arrays are never null after a success, even when empty.
			EXPECT_TRUE(r->data.labels && r->data.jc && r->data.ir && r->data.pr) << c.name;
		}
	}
}

// NaN is unequal even to itself, so these values cannot go in the table of good cases and are
// checked with isnan. The sign of "-nan(x1)" has to survive the conversion, which only signbit can
// show.
TEST_F(SparseText, ReadsNotANumber)
{
	const std::string text = "nan 1:nan 2:-nan(x1) 3:+NaN\n";
	read_result r;
	r.status = parse_sparse_text(text.data(), text.size(), "nan.txt", &r.data, r.message, sizeof r.message);
	ASSERT_EQ(r.status, sparse_text_ok) << r.message;
	EXPECT_TRUE(std::isnan(r.data.labels[0]));
	ASSERT_EQ(r.data.nnz, 3);
	for (int k = 0; k < 3; ++k)
		EXPECT_TRUE(std::isnan(r.data.pr[k])) << k;
	EXPECT_TRUE(std::signbit(r.data.pr[1]));
}

// A text the reader must refuse, with the line to blame and the status. Status and reason are
// separate because a well-formed index that is merely too big gives sparse_text_too_large instead
// of sparse_text_malformed.
struct bad_case
{
	const char *text;
	long long line;
	sparse_text_status status;
	const char *reason;  // exactly what follows "line N: "
};

TEST_F(SparseText, RefusesMalformedLines)
{
	const bad_case cases[] = {
		{"1:2 3:4\n", 1, sparse_text_malformed, "no label"},
		{"1 1:1\n\n  :5\n", 3, sparse_text_malformed, "no label"},
		{"abc 1:2\n", 1, sparse_text_malformed, "label 'abc' is not a number"},
		{"1.5x 1:2\n", 1, sparse_text_malformed, "label '1.5x' is not a number"},
		{"0x10 1:2\n", 1, sparse_text_malformed, "label '0x10' is not a number"},
		{"+-1 1:2\n", 1, sparse_text_malformed, "label '+-1' is not a number"},
		{"1e400 1:2\n", 1, sparse_text_malformed, "label '1e400' is out of range"},
		{"1 0:2\n", 1, sparse_text_malformed, "index 0 is not positive"},
		{"1 -3:2\n", 1, sparse_text_malformed, "index -3 is not positive"},
		{"1 1.5:2\n", 1, sparse_text_malformed, "index '1.5' is not an integer"},
		{"1 +2:2\n", 1, sparse_text_malformed, "index '+2' is not an integer"},
		{"1 x:2\n", 1, sparse_text_malformed, "index 'x' is not an integer"},
		{"1 :2\n", 1, sparse_text_malformed, "missing index in ':2'"},
		{"1 2147483648:1\n", 1, sparse_text_too_large, "index 2147483648 exceeds 2147483647"},
		{"1 99999999999999999999999:1\n", 1, sparse_text_too_large,
		 "index 99999999999999999999999 exceeds 2147483647"},
		{"1 1:1\n-1 2:1 5:1 3:1\n", 2, sparse_text_malformed, "indices not ascending (index 3 after 5)"},
		{"1 4:1 4:2\n", 1, sparse_text_malformed, "indices not ascending (index 4 after 4)"},
		{"1 1:1 2\n", 1, sparse_text_malformed, "missing ':' in '2'"},
		{"1 1:1 2 :3\n", 1, sparse_text_malformed, "missing ':' in '2'"},
		{"1 3:\n", 1, sparse_text_malformed, "empty value in '3:'"},
		{"1 3: 4:1\n", 1, sparse_text_malformed, "empty value in '3:'"},
		{"1 3:abc\n", 1, sparse_text_malformed, "value 'abc' is not a number"},
		{"1 3:1.5e\n", 1, sparse_text_malformed, "value '1.5e' is not a number"},
		{"1 3:1,5\n", 1, sparse_text_malformed, "value '1,5' is not a number"},
		{"1 3:4:5\n", 1, sparse_text_malformed, "value '4:5' is not a number"},
		{"1 3:1\r2\n", 1, sparse_text_malformed, "value '1?2' is not a number"},
		{"1 3:-1e309\n", 1, sparse_text_malformed, "value '-1e309' is out of range"},
		{"1 1:1\n\r\n2 2:2 2:3\r\n", 3, sparse_text_malformed, "indices not ascending (index 2 after 2)"},
	};
	for (const bad_case &c : cases)
	{
		std::string text = c.text;
		std::string p = write_text("bad.txt", text);
		read_result from_file, from_memory;
		read(p, &from_file);
		// The path is passed as the name, so the parser's message must match the file reader's
		// word for word and one expected string serves both.
		from_memory.status = parse_sparse_text(text.data(), text.size(), p.c_str(), &from_memory.data,
		                                       from_memory.message, sizeof from_memory.message);
		std::string expected = "Error: " + p + " line " + std::to_string(c.line) + ": " + c.reason;
		for (const read_result *r : {&from_file, &from_memory})
		{
			EXPECT_EQ(r->status, c.status) << c.text;
			EXPECT_EQ(std::string(r->message), expected) << c.text;
			// A failed read leaves nothing allocated.
			EXPECT_EQ(r->data.labels, nullptr);
			EXPECT_EQ(r->data.jc, nullptr);
			EXPECT_EQ(r->data.ir, nullptr);
			EXPECT_EQ(r->data.pr, nullptr);
			EXPECT_EQ(r->data.m, 0);
		}
	}
}

// A quoted token is limited to 40 characters followed by "...", so the 100 letters here cannot
// fill the message buffer and push out the reason after them.
TEST_F(SparseText, LongTokensAreCutInMessages)
{
	std::string text = "1 1:" + std::string(100, 'z') + "\n";
	read_result r;
	r.status = parse_sparse_text(text.data(), text.size(), "t", &r.data, r.message, sizeof r.message);
	EXPECT_EQ(r.status, sparse_text_malformed);
	EXPECT_EQ(std::string(r.message), "Error: t line 1: value '" + std::string(40, 'z') + "...' is not a number");
}

TEST_F(SparseText, RefusesMissingFile)
{
	// No file is created under this name, so opening it fails with ENOENT. The expected text is
	// built with strerror because its wording differs between systems.
	std::string p = path("absent.txt");
	read_result r;
	read(p, &r);
	EXPECT_EQ(r.status, sparse_text_open_failed);
	EXPECT_EQ(std::string(r.message), "Error: cannot open " + p + ": " + strerror(ENOENT));
	EXPECT_EQ(r.data.jc, nullptr);
}

// A directory opens for reading on POSIX systems, but reading it fails.
TEST_F(SparseText, ReportsReadFailures)
{
#ifdef _WIN32
	GTEST_SKIP() << "a directory does not open as a file here";
#else
	read_result r;
	read(dir_.string(), &r);
	EXPECT_EQ(r.status, sparse_text_io_failed);
	EXPECT_EQ(std::string(r.message), "Error: " + dir_.string() + ": read failed: " + strerror(EISDIR));
	EXPECT_EQ(r.data.jc, nullptr);
#endif
}

// Lines far longer than the reader's chunk, and line numbers counted across
// chunk boundaries.
TEST_F(SparseText, LongLinesAndManyChunks)
{
	std::string text;
	text.reserve(size_t(12) << 20);
	text += "-1";
	const int long_entries = 600000;  // about 10 MB on one line
	// Entry i has the value "0." followed by the digits of i, so nearly all neighbouring values
	// differ, and an entry lost or shifted at a chunk boundary would not go unnoticed among equal
	// ones.
	for (int i = 1; i <= long_entries; ++i)
		text += " " + std::to_string(i) + ":0." + std::to_string(i);
	text += "\n";
	const int short_lines = 400000;
	for (int i = 0; i < short_lines; ++i)
		text += "1 1:1\n";
	std::string p = write_text("long.txt", text);
	read_result one;
	read(p, &one);
	ASSERT_EQ(one.status, sparse_text_ok) << one.message;
	EXPECT_EQ(one.data.m, 1 + short_lines);
	EXPECT_EQ(one.data.d, long_entries);
	EXPECT_EQ(one.data.nnz, long_entries + short_lines);
	EXPECT_EQ(one.data.jc[1], long_entries);
	// The last entry of the long line, index 600000, must equal strtod of "0.600000". A token
	// damaged near the end of the line would show here.
	EXPECT_EQ(one.data.pr[long_entries - 1], strtod(("0." + std::to_string(long_entries)).c_str(), nullptr));
	for (unsigned threads : {1u, 2u, 7u, 16u})
	{
		read_result r;
		r.status = read_sparse_text(p.c_str(), &r.data, r.message, sizeof r.message, threads);
		// The earlier read with the default thread count is the reference; explicit counts must
		// give the same arrays bit for bit.
		expect_same(r, one, std::to_string(threads) + " threads");
	}
	text += "1 2:1 1:1\n";
	p = write_text("long_bad.txt", text);
	for (unsigned threads : {0u, 1u, 3u, 16u})
	{
		read_result r;
		r.status = read_sparse_text(p.c_str(), &r.data, r.message, sizeof r.message, threads);
		EXPECT_EQ(r.status, sparse_text_malformed);
		EXPECT_EQ(std::string(r.message), "Error: " + p + " line " + std::to_string(short_lines + 2)
		                                      + ": indices not ascending (index 1 after 2)");
	}
}

// The bundled demo data, with every value checked against strtod.
TEST_F(SparseText, ReadsTheDemoTrainingFile)
{
	// The path is built from this source file's place in the tree, so the test needs the source
	// tree to be present where it was compiled.
	const fs::path p = fs::path(__FILE__).parent_path() / ".." / ".." / "demo" / "data" / "breast_cancer.train";
	read_result r;
	read(p.string(), &r);
	ASSERT_EQ(r.status, sparse_text_ok) << r.message;
	EXPECT_EQ(r.data.m, 398);
	EXPECT_EQ(r.data.d, 30);
	EXPECT_EQ(r.data.nnz, 11939);
	// The two counts add up to 398, the number of instances, so no label other than 1 and -1 can
	// be present.
	int positive = 0, negative = 0;
	for (int64_t i = 0; i < r.data.m; ++i)
	{
		positive += r.data.labels[i] == 1;
		negative += r.data.labels[i] == -1;
	}
	EXPECT_EQ(positive, 148);
	EXPECT_EQ(negative, 250);

	// An independent tokenizer: every entry "i:v" in file order.
	FILE *f = fopen(p.string().c_str(), "rb");
	ASSERT_NE(f, nullptr);
	std::string all;
	char chunk[65536];
	for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
		all.append(chunk, n);
	fclose(f);
	int64_t k = 0;
	size_t pos = 0;
	// Each colon marks one entry: the index starts after the nearest space before it and the value
	// right after it. atoll stops at the colon and strtod at the blank or line end, so no token
	// needs cutting out. This relies on a space before every index in the demo file.
	while ((pos = all.find(':', pos)) != std::string::npos)
	{
		size_t start = all.rfind(' ', pos) + 1;
		// Stops the test before ir and pr are indexed past their end if the file holds more colons
		// than the reader found entries.
		ASSERT_LT(k, r.data.nnz);
		EXPECT_EQ(r.data.ir[k], atoll(all.c_str() + start) - 1) << "entry " << k;
		EXPECT_EQ(bits(r.data.pr[k]), bits(strtod(all.c_str() + pos + 1, nullptr))) << "entry " << k;
		++k;
		// Steps past this colon; without it find would return the same position forever.
		++pos;
	}
	EXPECT_EQ(k, r.data.nnz);
}

// Decimal strings of many digits, near halfway cases and across the whole
// exponent range, convert exactly as strtod converts them.
TEST_F(SparseText, NumbersConvertAsStrtod)
{
	// A fixed seed keeps the 20000 tokens the same on every run, and the failing token is printed
	// so that it can be tried on its own.
	generator g{20240611};
	std::string text;
	std::vector<std::string> tokens;
	for (int i = 0; i < 20000; ++i)
	{
		std::string t = (g.next() & 1) ? "-" : "";
		int digits = 1 + int(g.next() % 25);
		// The leading digit is 1 to 9, so no token is zero and the exponent alone sets the
		// magnitude.
		t += char('1' + g.next() % 9);
		t += '.';
		for (int j = 1; j < digits; ++j)
			t += char('0' + g.next() % 10);
		if (i % 4 == 0)
			t += "5000000000000000000000001";  // just past a rounding boundary
		// The exponent runs from -320 to 307. The largest possible token is just under 1e308,
		// below the largest double, so nothing overflows and is refused as out of range; the low
		// end reaches into the subnormal numbers.
		t += "e" + std::to_string(int(g.next() % 628) - 320);
		tokens.push_back(t);
		// One entry per line makes entry i of the result belong to tokens[i], which the comparison
		// below relies on.
		text += "0 1:" + t + "\n";
	}
	read_result r;
	r.status = parse_sparse_text(text.data(), text.size(), "numbers", &r.data, r.message, sizeof r.message);
	ASSERT_EQ(r.status, sparse_text_ok) << r.message;
	ASSERT_EQ(r.data.nnz, int64_t(tokens.size()));
	for (size_t i = 0; i < tokens.size(); ++i)
		ASSERT_EQ(bits(r.data.pr[i]), bits(strtod(tokens[i].c_str(), nullptr))) << tokens[i];
}

// What the writer writes reads back bit for bit.
TEST_F(SparseText, RoundTripIsBitIdentical)
{
	const double special[] = {0.1, 1e-310, -0.0, 0.0, 1.0 / 3, 3.141592653589793, -2.5e300,
	                          std::numeric_limits<double>::max(),
	                          std::numeric_limits<double>::min(),
	                          std::numeric_limits<double>::denorm_min(),
	                          -std::numeric_limits<double>::infinity(),
	                          123456789012345678.0, 5e-324, 9007199254740993.0};
	// With d at its upper limit, rows up to d - 1 are valid and the largest index written to the
	// file is d itself.
	const int64_t d = sparse_text_max_count;
	std::vector<double> labels, pr;
	std::vector<int64_t> jc{0}, ir;
	// Column 0: the special values at rows 0, 1, ...; column 1: empty;
	// then columns of random bit patterns at rows up to the largest index.
	for (double v : special)
	{
		ir.push_back(int64_t(ir.size()));
		pr.push_back(v);
	}
	labels.push_back(-1);
	// A column is closed by appending the current entry count. The 14 special values give 0, 14;
	// closing again without new entries gives 14 once more, an empty column; the first random
	// column then ends at 64.
	jc.push_back(int64_t(ir.size()));
	labels.push_back(0.1);
	jc.push_back(int64_t(ir.size()));
	generator g{7};
	for (int c = 0; c < 200; ++c)
	{
		// The mask clears the sign and the lowest exponent bit. The exponent field can then be at
		// most 0x7FE, never the 0x7FF of infinity and NaN, so the label is finite; its sign comes
		// from the column's parity.
		labels.push_back(from_bits(g.next() & 0x7FEFFFFFFFFFFFFFull) * (c % 2 ? 1 : -1));
		int64_t row = int64_t(g.next() % 1000);
		for (int k = 0; k < 50; ++k)
		{
			uint64_t b = g.next();
			// An exponent field of all ones means infinity or NaN. Flipping bit 62, its top bit,
			// turns 0x7FF into 0x3FF, which gives a finite number of magnitude at least 1 and
			// below 2.
			if (((b >> 52) & 0x7FF) == 0x7FF)
				b ^= 1ull << 62;  // keep it finite
			ir.push_back(row);
			pr.push_back(from_bits(b));
			row += 1 + int64_t(g.next() % 40000000);
		}
		// The order still holds: the row before it is at most 999 + 48 * 40000000 = 1920000999,
		// well below d - 1 = 2147483646.
		ir.back() = d - 1;  // the largest index, 2147483647
		jc.push_back(int64_t(ir.size()));
	}
	const int64_t m = int64_t(labels.size());
	std::string p = path("round.txt");
	char message[sparse_text_message_size];
	ASSERT_EQ(write_sparse_text(p.c_str(), labels.data(), jc.data(), ir.data(), pr.data(), d, m,
	                            message, sizeof message),
	          sparse_text_ok)
		<< message;
	read_result r;
	read(p, &r);
	ASSERT_EQ(r.status, sparse_text_ok) << r.message;
	EXPECT_EQ(r.data.m, m);
	EXPECT_EQ(r.data.d, d);
	EXPECT_EQ(r.jc(), jc);
	EXPECT_EQ(r.ir(), ir);
	// Compared by bits, since the special values include -0.0 and 0.0, which == cannot tell apart.
	for (int64_t i = 0; i < m; ++i)
		ASSERT_EQ(bits(r.data.labels[i]), bits(labels[size_t(i)])) << "label " << i;
	for (size_t k = 0; k < pr.size(); ++k)
		ASSERT_EQ(bits(r.data.pr[k]), bits(pr[k])) << "entry " << k << " " << pr[k];

	// MATLAB's index type writes the same text.
	std::vector<size_t> jc_u(jc.begin(), jc.end()), ir_u(ir.begin(), ir.end());
	std::string q = path("round_u.txt");
	ASSERT_EQ(write_sparse_text(q.c_str(), labels.data(), jc_u.data(), ir_u.data(), pr.data(), d, m,
	                            message, sizeof message),
	          sparse_text_ok)
		<< message;
	// The files are compared by size and then, once read back, by their values, not byte by byte.
	EXPECT_EQ(fs::file_size(p), fs::file_size(q));
	read_result r2;
	read(q, &r2);
	ASSERT_EQ(r2.status, sparse_text_ok);
	EXPECT_EQ(memcmp(r2.data.pr, r.data.pr, pr.size() * sizeof(double)), 0);
}

// Fixes the exact text, which a round trip cannot do, since a longer spelling of a number would
// read back just as well.
TEST_F(SparseText, WritesTheShortestForm)
{
	const double labels[] = {1, -1, 0.5};
	// Column 0 owns entries 0 and 1 with rows 0 and 4, written as indices 1 and 5. Column 1 runs
	// from 2 to 2, is empty and becomes a line with only its label. Column 2 owns entry 2 with row
	// 1, written as "2:1e-310".
	const int64_t jc[] = {0, 2, 2, 3};
	const int64_t ir[] = {0, 4, 1};
	const double pr[] = {0.1, -0.0, 1e-310};
	std::string p = path("short.txt");
	char message[sparse_text_message_size];
	ASSERT_EQ(write_sparse_text(p.c_str(), labels, jc, ir, pr, 5, 3, message, sizeof message), sparse_text_ok);
	FILE *f = fopen(p.c_str(), "rb");
	ASSERT_NE(f, nullptr);
	char text[256] = {};
	size_t n = fread(text, 1, sizeof text - 1, f);
	fclose(f);
	EXPECT_EQ(std::string(text, n), "1 1:0.1 5:-0\n-1\n0.5 2:1e-310\n");

	// No instances: an empty file.
	ASSERT_EQ(write_sparse_text(p.c_str(), nullptr, static_cast<const int64_t *>(nullptr), nullptr, nullptr,
	                            0, 0, message, sizeof message),
	          sparse_text_ok)
		<< message;
	// The path held three lines from the write above, so a size of 0 also shows that the writer
	// replaces an existing file instead of leaving or extending it.
	EXPECT_EQ(fs::file_size(p), 0u);
}

// Arrays that break one rule of the column format, with the message expected. The line in the
// message is the one the column would have been written to, column index plus one, while the
// positions in jc and ir count from 0.
struct bad_matrix
{
	const char *name;
	std::vector<int64_t> jc, ir;
	int64_t d;
	const char *reason;  // what follows "Error: <file>"
};

TEST_F(SparseText, RefusesInconsistentMatrices)
{
	const bad_matrix cases[] = {
		{"jc[0] not 0", {1, 2}, {0, 0}, 3, ": jc[0] = 1, not 0"},
		{"decreasing jc", {0, 2, 1}, {0, 1}, 3, " line 2: column starts decrease (jc[2] = 1 after jc[1] = 2)"},
		{"row beyond d", {0, 1, 2}, {0, 3}, 3, " line 2: ir[1] = 3 outside 0..d-1 (d = 3)"},
		{"negative row", {0, 1}, {-1}, 3, " line 1: ir[0] = -1 outside 0..d-1 (d = 3)"},
		{"rows descending", {0, 1, 3}, {0, 2, 1}, 3, " line 2: rows not ascending (ir[2] = 1 after ir[1] = 2)"},
		{"rows repeated", {0, 2}, {1, 1}, 3, " line 1: rows not ascending (ir[1] = 1 after ir[0] = 1)"},
		{"d too large", {0, 0}, {}, int64_t(1) << 31, ": row count d = 2147483648 outside 0..2147483647"},
		{"negative d", {0, 0}, {}, -1, ": row count d = -1 outside 0..2147483647"},
	};
	for (const bad_matrix &c : cases)
	{
		std::string p = path("refused.txt");
		// There is one column start more than there are columns, so the label count is jc.size() -
		// 1; the instance count passed below is taken from it.
		std::vector<double> labels(c.jc.size() - 1, 1.0), pr(c.ir.size(), 1.0);
		char message[sparse_text_message_size];
		EXPECT_EQ(write_sparse_text(p.c_str(), labels.data(), c.jc.data(), c.ir.data(), pr.data(), c.d,
		                            int64_t(labels.size()), message, sizeof message),
		          sparse_text_bad_matrix)
			<< c.name;
		EXPECT_EQ(std::string(message), "Error: " + p + c.reason) << c.name;
		// The matrix must be checked in full before the file is opened. A writer that checked as
		// it went would leave a partial file for the cases whose fault is in the second column.
		EXPECT_FALSE(fs::exists(p)) << c.name << ": nothing is written";
	}

	// Missing arrays, and a size_t row beyond every signed range.
	std::string p = path("refused.txt");
	char message[sparse_text_message_size];
	const int64_t jc[] = {0, 1};
	const double one[] = {1};
	EXPECT_EQ(write_sparse_text(p.c_str(), one, jc, nullptr, one, 2, 1, message, sizeof message),
	          sparse_text_bad_matrix);
	EXPECT_EQ(std::string(message), "Error: " + p + ": row indices or values missing");
	EXPECT_EQ(write_sparse_text(p.c_str(), nullptr, jc, jc, one, 2, 1, message, sizeof message),
	          sparse_text_bad_matrix);
	EXPECT_EQ(std::string(message), "Error: " + p + ": labels or column starts missing");
	EXPECT_EQ(write_sparse_text(p.c_str(), one, jc, jc, one, 2, -1, message, sizeof message),
	          sparse_text_bad_matrix);
	EXPECT_EQ(std::string(message), "Error: " + p + ": instance count -1 outside 0..2147483647");
	// SIZE_MAX does not fit in int64_t and appears in the message as -1. The writer has to refuse
	// it as out of range, not take it for a huge valid row.
	const size_t jc_u[] = {0, 1}, ir_u[] = {SIZE_MAX};
	EXPECT_EQ(write_sparse_text(p.c_str(), one, jc_u, ir_u, one, 2, 1, message, sizeof message),
	          sparse_text_bad_matrix);
	EXPECT_EQ(std::string(message), "Error: " + p + " line 1: ir[0] = -1 outside 0..d-1 (d = 2)");
	EXPECT_FALSE(fs::exists(p));
}

TEST_F(SparseText, ReportsWriteFailures)
{
	const double labels[] = {1};
	const int64_t jc[] = {0, 1}, ir[] = {0};
	const double pr[] = {2};
	char message[sparse_text_message_size];

	// The parent directory is never created, so the open itself fails, before any data is written.
	std::string p = path("no_such_dir/out.txt");
	EXPECT_EQ(write_sparse_text(p.c_str(), labels, jc, ir, pr, 1, 1, message, sizeof message),
	          sparse_text_open_failed);
	EXPECT_EQ(std::string(message), "Error: cannot open " + p + " for writing: " + strerror(ENOENT));

	// A full disk shows only when the buffered data is flushed or closed.
	if (!fs::exists("/dev/full"))
		GTEST_SKIP() << "no /dev/full";
	// The text is a single short line that fits in the output buffer, so the write calls can
	// succeed and the error can appear as late as the close. The writer must check that step too,
	// or a truncated file would be reported as a success.
	EXPECT_EQ(write_sparse_text("/dev/full", labels, jc, ir, pr, 1, 1, message, sizeof message),
	          sparse_text_io_failed);
	EXPECT_EQ(std::string(message), std::string("Error: /dev/full: write failed: ") + strerror(ENOSPC));
}

// With as many threads as bytes the text is cut at every byte: inside a
// CRLF, before and after blank lines, at the start of the last line.
TEST_F(SparseText, SameResultWhereverTheTextIsCut)
{
	for (bool final_newline : {true, false})
	{
		const std::string text = mixed_text(14, 5, final_newline);
		read_result one;
		parse_in(text, 1, &one);
		ASSERT_EQ(one.status, sparse_text_ok) << one.message;
		// Makes sure the generated text has enough instances for the cuts to matter; with mostly
		// blank lines the comparison would prove little.
		ASSERT_GT(one.data.m, 10);
		// Goes one past the text's length, so there is also a run with more threads than bytes,
		// where at least one part has nothing to hold.
		for (unsigned threads = 2; threads <= text.size() + 1; ++threads)
		{
			read_result r;
			parse_in(text, threads, &r);
			expect_same(r, one, std::to_string(threads) + " threads");
		}
	}
	// Texts of blank lines only, or nothing.
	for (const std::string text : {"", "\n", "\r\n\r\n", " \n\t\r\n\n"})
		for (unsigned threads : thread_counts)
		{
			read_result one, r;
			parse_in(text, 1, &one);
			parse_in(text, threads, &r);
			ASSERT_EQ(one.status, sparse_text_ok);
			EXPECT_EQ(one.data.m, 0);
			expect_same(r, one, std::to_string(threads) + " threads");
		}
}

// Outside a call, and within one of three threads, whose pool serves the
// parses of up to three threads.
TEST_F(SparseText, SameResultWhateverTheThreadCount)
{
	const std::string text = mixed_text(5000, 11);
	read_result one;
	parse_in(text, 1, &one);
	ASSERT_EQ(one.status, sparse_text_ok) << one.message;
	std::string p = write_text("mixed.txt", text);
	for (int call_count : {0, 3})
	{
		// With a count of 0 the pointer stays null and the parses run outside a call. Otherwise
		// the object lives until the end of this pass of the loop, so the memory and file parses
		// below both run within the call.
		std::unique_ptr<call_threads> call(call_count ? new call_threads(call_count) : nullptr);
		const std::string in_call = call_count ? ", in a call of 3" : "";
		for (unsigned threads : thread_counts)
		{
			read_result r;
			parse_in(text, threads, &r);
			expect_same(r, one, std::to_string(threads) + " threads" + in_call);
		}
		// From a file too, and with the default number of threads.
		for (unsigned threads : {0u, 1u, 3u, 16u})
		{
			read_result r;
			r.status = read_sparse_text(p.c_str(), &r.data, r.message, sizeof r.message, threads);
			expect_same(r, one, "file, " + std::to_string(threads) + " threads" + in_call);
		}
	}
}

// Good lines with bad ones put in: whatever the threads, the first bad line
// in the text is the one reported, with its line number.
TEST_F(SparseText, FirstErrorWhateverTheThreadCount)
{
	// Enough lines that even 64 threads can each get dozens of them, so the bad lines fall in
	// different parts as the thread count changes.
	const int lines = 3000;
	struct bad_line
	{
		int line;  // 1-based, replaced
		const char *text;
	};
	struct error_case
	{
		const char *name;
		std::vector<bad_line> bad;
		sparse_text_status status;
		std::string message;
	};
	const error_case cases[] = {
		{"in the first line", {{1, "1 3:1 2:1"}}, sparse_text_malformed,
		 "Error: t line 1: indices not ascending (index 2 after 3)"},
		{"early, later parts fine", {{40, "x 1:1"}}, sparse_text_malformed,
		 "Error: t line 40: label 'x' is not a number"},
		{"in the last line", {{lines, "1 1:1e999"}}, sparse_text_malformed,
		 "Error: t line 3000: value '1e999' is out of range"},
		{"late, and a worse one later", {{2500, "1 0:1"}, {2990, "1 2147483648:1"}}, sparse_text_malformed,
		 "Error: t line 2500: index 0 is not positive"},
		{"in parts far apart", {{700, "1 1:1 2"}, {2200, "1 :2"}}, sparse_text_malformed,
		 "Error: t line 700: missing ':' in '2'"},
		{"on neighbouring lines", {{1501, "1 99999999999:1"}, {1502, "1:1"}}, sparse_text_too_large,
		 "Error: t line 1501: index 99999999999 exceeds 2147483647"},
	};
	for (const error_case &c : cases)
	{
		// Lines of about equal length, CRLF ends, every tenth one blank.
		std::string text;
		for (int i = 1; i <= lines; ++i)
		{
			const bad_line *b = nullptr;
			for (const bad_line &x : c.bad)
				if (x.line == i)
					b = &x;
			// The replacement is looked up before the blank-line rule, because several bad lines,
			// such as 40, 700 and 2500, are multiples of ten and would otherwise come out blank.
			if (b != nullptr)
				text += b->text;
			else if (i % 10 != 0)
				text += std::to_string(i % 3 - 1) + " 1:0.5 7:" + std::to_string(i);
			text += "\r\n";
		}
		for (unsigned threads : {1u, 2u, 3u, 7u, 16u, 64u})
		{
			read_result r;
			parse_in(text, threads, &r);
			EXPECT_EQ(r.status, c.status) << c.name << ", " << threads << " threads";
			EXPECT_EQ(std::string(r.message), c.message) << c.name << ", " << threads << " threads";
			EXPECT_EQ(r.data.jc, nullptr);
			EXPECT_EQ(r.data.labels, nullptr);
		}
		std::string p = write_text("bad.txt", text);
		for (unsigned threads : {1u, 7u})
		{
			read_result r;
			r.status = read_sparse_text(p.c_str(), &r.data, r.message, sizeof r.message, threads);
			// Dropping 8 characters removes "Error: t", and the file's path takes the place of the
			// name "t" in front of the rest.
			EXPECT_EQ(std::string(r.message), "Error: " + p + c.message.substr(8)) << c.name << ", file";
		}
	}
}

// The instance and entry counts are only known once the parts are put
// together.  With a low limit (on both counts) they are checked where one
// pass over the text would check them: the instance count on reaching a
// non-blank line, before reading it, the entry count after the line.
TEST_F(SparseText, CountLimitsWhateverTheThreadCount)
{
	// Instances 1..4 on lines 1, 3, 4, 6 after 1, 3, 3, 4 entries.
	const std::string text = "1 1:1\n\n1 1:1 2:1\n1\n \n1 1:1\n";
	const sparse_text_status ok = sparse_text_ok, large = sparse_text_too_large, bad = sparse_text_malformed;
	struct limit_case
	{
		std::string text;
		int64_t max_count;
		sparse_text_status status;
		const char *message;
	};
	const limit_case cases[] = {
		{text, 4, ok, ""},
		{text, 3, large, "Error: t line 6: more than 3 instances"},  // before the fourth entry
		{text, 2, large, "Error: t line 3: more than 2 stored entries"},
		{text, 1, large, "Error: t line 3: more than 1 instances"},
		{text, 0, large, "Error: t line 1: more than 0 instances"},
		// A bad line is not read when the instance count is at the limit.
		{text + "x\n", 4, large, "Error: t line 7: more than 4 instances"},
		{text + "x\n", 5, bad, "Error: t line 7: label 'x' is not a number"},
		{"1 1:1 2:1 3:1\n1 5:1 4:1\n", 2, large, "Error: t line 1: more than 2 stored entries"},
		{"1 1:1 2:1 3:1\n1 5:1 4:1\n", 3, bad, "Error: t line 2: indices not ascending (index 4 after 5)"},
	};
	for (const limit_case &c : cases)
		for (unsigned threads = 1; threads <= c.text.size() + 1; ++threads)
		{
			read_result r;
			parse_in(c.text, threads, &r, c.max_count);
			EXPECT_EQ(r.status, c.status) << c.text << ", limit " << c.max_count << ", " << threads << " threads";
			EXPECT_EQ(std::string(r.message), c.message) << c.text << ", limit " << c.max_count << ", "
			                                             << threads << " threads";
		}

	// Over many parts: every fifth line blank, so instance k is on line
	// k + (k - 1) / 4; with two entries a line, the 51st instance passes
	// 100 entries, with none the 101st passes 100 instances.
	std::string two_entries, no_entries;
	for (int i = 1; i <= 300; ++i)
	{
		two_entries += i % 5 ? "-1 3:1 8:2\n" : "\n";
		no_entries += i % 5 ? "1\n" : "\n";
	}
	for (unsigned threads : {1u, 2u, 3u, 7u, 16u, 64u})
	{
		read_result entries, instances, at_limit;
		parse_in(two_entries, threads, &entries, 100);
		EXPECT_EQ(std::string(entries.message), "Error: t line 63: more than 100 stored entries") << threads;
		parse_in(no_entries, threads, &instances, 100);
		EXPECT_EQ(std::string(instances.message), "Error: t line 126: more than 100 instances") << threads;
		// A limit equal to the count, 240, must be accepted: only going past it is an error.
		parse_in(no_entries, threads, &at_limit, 240);
		EXPECT_EQ(at_limit.status, sparse_text_ok) << threads;
		EXPECT_EQ(at_limit.data.m, 240);
	}

	// A part that passes the entry limit on its own stops at that line's
	// end, though its text is cut inside a later line: the line counts.
	std::string ten_entries;
	for (int i = 1; i <= 100; ++i)
		ten_entries += "1 1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 10:1\n";
	for (unsigned threads : {1u, 2u, 3u, 5u, 16u})
	{
		read_result r;
		parse_in(ten_entries, threads, &r, 100);
		EXPECT_EQ(std::string(r.message), "Error: t line 11: more than 100 stored entries") << threads;
	}
}

TEST_F(SparseText, FreeingIsSafeOnEmptyRecords)
{
	sparse_text_data data;
	init_sparse_text_data(&data);
	free_sparse_text_data(&data);
	// The first call must leave the record empty for the second to be harmless. The record is then
	// used for another parse without a new init, so freeing has to restore the state that init
	// sets up.
	free_sparse_text_data(&data);
	free_sparse_text_data(nullptr);
	EXPECT_EQ(data.jc, nullptr);
	// A message buffer is optional.
	EXPECT_EQ(parse_sparse_text("x", 1, "t", &data, nullptr, 0), sparse_text_malformed);
	EXPECT_EQ(data.labels, nullptr);
}

}  // namespace
