// What the in-process tests of the program share: a scratch directory per
// test with the two demo files at hand, and a run of quelb_main whose two
// streams go to files and are read back.
#ifndef QUELB_TEST_PROGRAM_FIXTURE_H
#define QUELB_TEST_PROGRAM_FIXTURE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hoststub.h"
#include "quelb_cli.h"

inline std::string read_text(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

struct run_result
{
	int status;
	std::string out, err;
};

class program_fixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		namespace fs = std::filesystem;
		const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string("quelb_") + info->test_suite_name() + "_" + info->name();
		std::replace(name.begin(), name.end(), '/', '_');
		// Unique per run as well: several builds may run the same test at once.
		name += "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
		dir_ = fs::temp_directory_path() / name;
		fs::remove_all(dir_);
		fs::create_directories(dir_);
		train_ = (fs::path(QUELB_DEMO_DATA_DIR) / "breast_cancer.train").string();
		test_ = (fs::path(QUELB_DEMO_DATA_DIR) / "breast_cancer.test").string();
	}

	void TearDown() override
	{
		std::error_code ec;
		std::filesystem::remove_all(dir_, ec);
		EXPECT_EQ(hoststub::live_arrays(), 0);
	}

	std::string path(const char *name) const { return (dir_ / name).string(); }

	std::string write_text(const char *name, const std::string &text) const
	{
		const std::string p = path(name);
		std::ofstream(p, std::ios::binary) << text;
		return p;
	}

	// Runs quelb with these arguments; standard output and error go to
	// files and are read back.
	run_result run_program(const std::vector<std::string> &args)
	{
		std::vector<std::string> words = {"quelb"};
		words.insert(words.end(), args.begin(), args.end());
		std::vector<char *> argv;
		for (std::string &w : words)
			argv.push_back(&w[0]);
		argv.push_back(nullptr);
		const std::string out_path = path("stdout.txt"), err_path = path("stderr.txt");
		std::FILE *out = fopen(out_path.c_str(), "wb");
		std::FILE *err = fopen(err_path.c_str(), "wb");
		EXPECT_TRUE(out && err);
		run_result r;
		r.status = quelb_main((int)words.size(), argv.data(), out, err);
		fclose(out);
		fclose(err);
		r.out = read_text(out_path);
		r.err = read_text(err_path);
		return r;
	}

	std::filesystem::path dir_;
	std::string train_, test_;
};

#endif
