// The writer replaces a file only once it is written whole: a write that
// fails (past a file size limit, EFBIG) at the first byte, in the middle or
// at the final flush leaves an existing file byte for byte as it was, no
// file where there was none, and no temporary file beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "sparse_text.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A data set and the text the writer makes of it.
struct data_set
{
	std::vector<double> labels, pr;
	std::vector<int64_t> jc{0}, ir;
	int64_t d = 0;

	// m instances of `per` entries each.
	data_set(int64_t m, int64_t per)
	{
		for (int64_t c = 0; c < m; ++c)
		{
			labels.push_back(c % 2 ? 1 : -1);
			for (int64_t k = 0; k < per; ++k)
			{
				ir.push_back(2 * k + c % 2);
				pr.push_back(0.123456789 * double(c + 1) / double(k + 1));
			}
			jc.push_back(int64_t(ir.size()));
		}
		d = 2 * per;
	}

	sparse_text_status write(const std::string &path, char *message) const
	{
		return write_sparse_text(path.c_str(), labels.data(), jc.data(), ir.data(), pr.data(), d,
		                         int64_t(labels.size()), message, sparse_text_message_size);
	}
};

std::string read_text(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

void write_text(const fs::path &path, const std::string &text)
{
	std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path &dir)
{
	std::vector<std::string> names;
	for (const fs::directory_entry &e : fs::directory_iterator(dir))
		names.push_back(e.path().filename().string());
	return names;
}

class SafeOutput : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string("quelb_safe_") + info->name() + "_" + std::to_string(getpid());
		for (char &c : name)
			if (c == '/')
				c = '_';
		dir_ = fs::temp_directory_path() / name;
		fs::remove_all(dir_);
		fs::create_directories(dir_);
	}
	void TearDown() override
	{
		std::error_code ec;
		fs::remove_all(dir_, ec);
	}

	fs::path dir_;
};

const data_set small(3, 4);     // well within the stdio buffer: fails at the final flush
const data_set large(20000, 12);  // several of the writer's 1 MiB buffers

struct failure_case
{
	const char *name;
	bool existing;         // a file is there before
	const data_set *data;
	enum { first_byte, middle, last_byte } at;  // where the text passes the size limit
};

// The bytes a file may have for the write to fail there.
rlim_t limit_for(const failure_case &c, size_t size)
{
	return c.at == failure_case::first_byte ? 0 : c.at == failure_case::middle ? size / 2 : size - 1;
}

std::ostream &operator<<(std::ostream &os, const failure_case &c)
{
	return os << c.name;
}

class SafeOutputFailure : public SafeOutput, public ::testing::WithParamInterface<failure_case>
{
};

TEST_P(SafeOutputFailure, LeavesTheTargetAsItWas)
{
	const failure_case &c = GetParam();
	char message[sparse_text_message_size];
	const fs::path reference = dir_ / "reference.txt";
	ASSERT_EQ(c.data->write(reference.string(), message), sparse_text_ok) << message;
	const size_t size = read_text(reference).size();
	fs::remove(reference);

	const fs::path target = dir_ / "out.txt";
	const std::string old_text = "1 1:1\n-1 2:0.5\n";
	if (c.existing)
		write_text(target, old_text);
	sparse_text_status s;
	{
		file_size_limit limit(limit_for(c, size));
		ASSERT_TRUE(limit.set());
		s = c.data->write(target.string(), message);
	}
	EXPECT_EQ(s, sparse_text_io_failed);
	EXPECT_EQ(std::string(message), "Error: " + target.string() + ": write failed: " + strerror(EFBIG));
	if (c.existing)
	{
		EXPECT_EQ(read_text(target), old_text);
		EXPECT_EQ(names_in(dir_), std::vector<std::string>{"out.txt"});
	}
	else
	{
		EXPECT_EQ(names_in(dir_), std::vector<std::string>{});
	}
}

INSTANTIATE_TEST_SUITE_P(
	Writes, SafeOutputFailure,
	::testing::Values(failure_case{"NewFileFirstByte", false, &large, failure_case::first_byte},
	                  failure_case{"NewFileMiddle", false, &large, failure_case::middle},
	                  failure_case{"NewFileAtClose", false, &small, failure_case::middle},
	                  failure_case{"ExistingFileFirstByte", true, &large, failure_case::first_byte},
	                  failure_case{"ExistingFileMiddle", true, &large, failure_case::middle},
	                  failure_case{"ExistingFileAtClose", true, &small, failure_case::middle},
	                  failure_case{"ExistingFileLastByte", true, &large, failure_case::last_byte}),
	[](const ::testing::TestParamInfo<failure_case> &info) { return std::string(info.param.name); });

TEST_F(SafeOutput, ReplacesAnExistingFileWholeAndKeepsItsPermissions)
{
	char message[sparse_text_message_size];
	const fs::path reference = dir_ / "reference.txt", target = dir_ / "out.txt";
	ASSERT_EQ(large.write(reference.string(), message), sparse_text_ok) << message;
	write_text(target, "old text, longer than nothing\n");
	ASSERT_EQ(chmod(target.c_str(), 0640), 0);
	{
		// Exactly the size of the text is enough.
		file_size_limit limit(rlim_t(fs::file_size(reference)));
		ASSERT_TRUE(limit.set());
		ASSERT_EQ(large.write(target.string(), message), sparse_text_ok) << message;
	}
	EXPECT_EQ(read_text(target), read_text(reference));
	struct stat st;
	ASSERT_EQ(stat(target.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	EXPECT_EQ(names_in(dir_).size(), 2u);
}

TEST_F(SafeOutput, ALinkStaysALinkToTheReplacedFile)
{
	char message[sparse_text_message_size];
	const fs::path file = dir_ / "data.txt", link = dir_ / "link.txt";
	write_text(file, "old\n");
	fs::create_symlink("data.txt", link);
	{
		file_size_limit limit(0);
		ASSERT_TRUE(limit.set());
		EXPECT_EQ(small.write(link.string(), message), sparse_text_io_failed);
	}
	EXPECT_EQ(read_text(file), "old\n");
	ASSERT_EQ(small.write(link.string(), message), sparse_text_ok) << message;
	EXPECT_TRUE(fs::is_symlink(link));
	EXPECT_NE(read_text(file), "old\n");
	EXPECT_EQ(read_text(link), read_text(file));
	EXPECT_EQ(names_in(dir_).size(), 2u);
}

TEST_F(SafeOutput, AFolderIsRefusedAndLeftAlone)
{
	char message[sparse_text_message_size];
	const fs::path folder = dir_ / "folder";
	fs::create_directories(folder / "inside");
	EXPECT_EQ(small.write(folder.string(), message), sparse_text_open_failed);
	EXPECT_EQ(std::string(message), "Error: cannot open " + folder.string() + " for writing: " + strerror(EISDIR));
	EXPECT_TRUE(fs::is_directory(folder / "inside"));
}

TEST_F(SafeOutput, ANameNearTheLongestAllowedIsWritten)
{
	// The file beside it takes a shorter name than ".NAME.<suffix>".
	char message[sparse_text_message_size];
	const fs::path target = dir_ / std::string(250, 'n');
	write_text(target, "old\n");
	ASSERT_EQ(small.write(target.string(), message), sparse_text_ok) << message;
	EXPECT_NE(read_text(target), "old\n");
	EXPECT_EQ(names_in(dir_).size(), 1u);
}

TEST_F(SafeOutput, AnEmptyNameIsRefused)
{
	char message[sparse_text_message_size];
	EXPECT_EQ(small.write("", message), sparse_text_open_failed);
	EXPECT_EQ(std::string(message), std::string("Error: cannot open  for writing: ") + strerror(ENOENT));
}

}  // namespace
#endif
