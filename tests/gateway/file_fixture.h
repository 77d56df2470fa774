// Fixtures for the tests of the file modules QUELB_read and QUELB_write: a
// scratch directory per test, the bundled demo data, and reading a data
// file back independently of the library under test.
#ifndef QUELB_FILE_FIXTURE_H
#define QUELB_FILE_FIXTURE_H

#include <chrono>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_faults.h"
#include "hoststub.h"

namespace file_fixture {

namespace fs = std::filesystem;

inline std::string demo_file(const char *name)
{
	return (fs::path(QUELB_DEMO_DATA_DIR) / name).string();
}

// A data set as compressed columns, the way a host holds the instances.
struct columns
{
	std::vector<double> labels;
	std::vector<mwIndex> jc{0}, ir;
	std::vector<double> pr;
	mwSize d = 0;

	mwSize m() const { return (mwSize)labels.size(); }
	hoststub::array label_array() const { return hoststub::dense(m(), 1, labels); }
	hoststub::array instance_array() const { return hoststub::sparse(d, m(), jc, ir, pr); }
};

// Reads a well-formed data file with the standard streams and strtod: the
// reference the modules are compared with.
inline columns parse_reference(const std::string &path)
{
	columns c;
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line))
	{
		std::istringstream words(line);
		std::string word;
		if (!(words >> word))
			continue;
		c.labels.push_back(strtod(word.c_str(), nullptr));
		while (words >> word)
		{
			const size_t colon = word.find(':');
			const mwIndex index = (mwIndex)strtoll(word.substr(0, colon).c_str(), nullptr, 10);
			c.ir.push_back(index - 1);
			c.pr.push_back(strtod(word.c_str() + colon + 1, nullptr));
			if (index > c.d)
				c.d = index;
		}
		c.jc.push_back((mwIndex)c.ir.size());
	}
	return c;
}

// The contents of a host array, for comparisons.
inline std::vector<double> values(const mxArray *a)
{
	const double *p = mxGetPr(a);
	const size_t count = mxIsSparse(a) ? (size_t)mxGetJc(a)[mxGetN(a)] : mxGetM(a) * mxGetN(a);
	return count == 0 ? std::vector<double>() : std::vector<double>(p, p + count);
}

inline std::vector<mwIndex> column_starts(const mxArray *a)
{
	return std::vector<mwIndex>(mxGetJc(a), mxGetJc(a) + mxGetN(a) + 1);
}

inline std::vector<mwIndex> rows(const mxArray *a)
{
	const size_t count = (size_t)mxGetJc(a)[mxGetN(a)];
	return count == 0 ? std::vector<mwIndex>() : std::vector<mwIndex>(mxGetIr(a), mxGetIr(a) + count);
}

// The handles of a call's inputs, as the host passes them.
inline std::vector<const mxArray *> pointers(const std::vector<hoststub::array> &inputs)
{
	std::vector<const mxArray *> p;
	for (const hoststub::array &a : inputs)
		p.push_back(a.get());
	return p;
}

// Whether every filled slot holds a 0-by-0 array.
inline ::testing::AssertionResult all_empty(const hoststub::results &r)
{
	for (size_t k = 0; k < r.size(); k++)
	{
		if (!r[k])
			return ::testing::AssertionFailure() << "slot " << k + 1 << " not filled";
		if (mxGetM(r[k]) != 0 || mxGetN(r[k]) != 0)
			return ::testing::AssertionFailure()
			       << "slot " << k + 1 << " is " << mxGetM(r[k]) << " by " << mxGetN(r[k]);
	}
	return ::testing::AssertionSuccess();
}

// A scratch directory for the files of one test, removed afterwards.
class scratch : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string("quelb_files_") + info->test_suite_name() + "_" + info->name();
		for (char &ch : name)
			if (ch == '/')
				ch = '_';
		// Unique per run as well: several builds may run the same test at once.
		name += "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
		dir_ = fs::temp_directory_path() / name;
		fs::remove_all(dir_);
		fs::create_directories(dir_);
		hoststub::clear_console();
	}

	void TearDown() override
	{
		std::error_code ec;
		fs::remove_all(dir_, ec);
		host_faults::fail_nth_creation(-1);
		host_faults::fail_nth_print(-1);
		EXPECT_EQ(hoststub::live_arrays(), 0) << "arrays left after the test";
	}

	std::string path(const char *name) const { return (dir_ / name).string(); }

	std::string write_text(const char *name, const std::string &text) const
	{
		const std::string p = path(name);
		std::ofstream out(p, std::ios::binary);
		out << text;
		EXPECT_TRUE(out.good()) << p;
		return p;
	}

	static std::string read_text(const std::string &p)
	{
		std::ifstream in(p, std::ios::binary);
		std::ostringstream text;
		text << in.rdbuf();
		return text.str();
	}

	fs::path dir_;
};

} // namespace file_fixture

#endif
