// The writer replaces a file only once it is written whole: a write that
// fails (past a file size limit, EFBIG) at the first byte, in the middle or
// at the final flush leaves an existing file byte for byte as it was, no
// file where there was none, and no temporary file beside it.  It treats
// links, permissions and leftovers of a killed writer as a careful writer
// would: a table of the cases, and writers killed part way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <algorithm>
#include <vector>

#include "file_size_limit.h"
#include "sparse_text.h"

#include "safe_output.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// What the folder holds after a case: each entry as "name" for a file
// (with " MODE" when not 0644 and " = TEXT" for its text, or its size for
// a long one), "name -> LINK"
// for a link, "name/" for a folder and its own entries after it, sorted.
std::vector<std::string> listing(const fs::path &dir, const std::string &prefix = "")
{
	std::vector<std::string> entries;
	for (const fs::directory_entry &e : fs::directory_iterator(dir))
	{
		const std::string name = prefix + e.path().filename().string();
		if (fs::is_symlink(e.symlink_status()))
			entries.push_back(name + " -> " + fs::read_symlink(e.path()).string());
		else if (fs::is_directory(e.status()))
		{
			entries.push_back(name + "/");
			for (const std::string &inner : listing(e.path(), name + "/"))
				entries.push_back(inner);
		}
		else
		{
			struct stat st;
			stat(e.path().c_str(), &st);
			char mode[16] = "";
			if ((st.st_mode & 07777) != 0644)
				snprintf(mode, sizeof mode, " %04o", unsigned(st.st_mode & 07777));
			const std::string text = read_text(e.path());
			entries.push_back(name + mode + " = " +
			                  (text.size() <= 40 ? text : std::to_string(text.size()) + " bytes"));
		}
	}
	std::sort(entries.begin(), entries.end());
	return entries;
}

// The id of a process that has just ended, kept for the listing.
pid_t last_ended = 0;

pid_t ended_process()
{
	const pid_t child = fork();
	if (child == 0)
		_exit(0);
	waitpid(child, nullptr, 0);
	return last_ended = child;
}

// A temporary's name as the writer makes them beside out.txt, for `pid`.
std::string temporary_of(pid_t pid)
{
	return ".out.txt." + std::to_string(pid) + "-3-2f";
}

struct semantics_case
{
	const char *name;
	void (*prepare)(const fs::path &dir);
	const char *target;         // relative to the folder, or absolute
	const char *opened;         // null: the open succeeds; else its message's reason
	const char *written;        // null: the commit succeeds; else its message's reason
	std::vector<std::string> (*after)();  // the folder's listing afterwards
};

std::ostream &operator<<(std::ostream &os, const semantics_case &c)
{
	return os << c.name;
}

const char *const new_text = "new\n";

void make(const fs::path &file, const char *text, unsigned mode = 0644)
{
	fs::create_directories(file.parent_path());
	write_text(file, text);
	ASSERT_EQ(chmod(file.c_str(), mode), 0);
}

void link(const fs::path &at, const char *to)
{
	fs::create_directories(at.parent_path());
	fs::create_symlink(to, at);
}

const semantics_case semantics_cases[] = {
	{"LinkToAnotherFolder",
	 [](const fs::path &d) { make(d / "b/data.txt", "old\n"); link(d / "a/link.txt", "../b/data.txt"); },
	 "a/link.txt", nullptr, nullptr,
	 [] { return std::vector<std::string>{"a/", "a/link.txt -> ../b/data.txt", "b/", "b/data.txt = new\n"}; }},
	{"ChainOfLinks",
	 [](const fs::path &d) {
		 make(d / "b/data.txt", "old\n");
		 link(d / "one", "two");
		 link(d / "two", "b/data.txt");
	 },
	 "one", nullptr, nullptr,
	 [] { return std::vector<std::string>{"b/", "b/data.txt = new\n", "one -> two", "two -> b/data.txt"}; }},
	{"DanglingLinkCreatesItsFile",
	 [](const fs::path &d) { fs::create_directories(d / "b"); link(d / "link.txt", "b/new.txt"); },
	 "link.txt", nullptr, nullptr,
	 [] { return std::vector<std::string>{"b/", "b/new.txt = new\n", "link.txt -> b/new.txt"}; }},
	{"LinkLoopIsRefused",
	 [](const fs::path &d) { link(d / "one", "two"); link(d / "two", "one"); },
	 "one", "Too many levels of symbolic links", nullptr,
	 [] { return std::vector<std::string>{"one -> two", "two -> one"}; }},
	{"ReadOnlyFileIsRefused",
	 [](const fs::path &d) { make(d / "out.txt", "old\n", 0444); },
	 "out.txt", "Permission denied", nullptr,
	 [] { return std::vector<std::string>{"out.txt 0444 = old\n"}; }},
	{"ReadOnlyFileBehindALinkIsRefused",
	 [](const fs::path &d) { make(d / "out.txt", "old\n", 0444); link(d / "link.txt", "out.txt"); },
	 "link.txt", "Permission denied", nullptr,
	 [] { return std::vector<std::string>{"link.txt -> out.txt", "out.txt 0444 = old\n"}; }},
	{"SetuidBitIsNotCarried",
	 [](const fs::path &d) { make(d / "out.txt", "old\n", 04755); },
	 "out.txt", nullptr, nullptr,
	 [] { return std::vector<std::string>{"out.txt 0755 = new\n"}; }},
	{"SetgidBitIsNotCarried",
	 [](const fs::path &d) { make(d / "out.txt", "old\n", 02664); },
	 "out.txt", nullptr, nullptr,
	 [] { return std::vector<std::string>{"out.txt 0664 = new\n"}; }},
	{"StaleTemporaryOfAnEndedProcessIsRemoved",
	 [](const fs::path &d) { make(d / temporary_of(ended_process()), "left by a kill\n"); },
	 "out.txt", nullptr, nullptr,
	 [] { return std::vector<std::string>{"out.txt = new\n"}; }},
	{"TemporariesOfLiveProcessesAreLeft",
	 [](const fs::path &d) {
		 make(d / temporary_of(getppid()), "being written\n");
		 make(d / temporary_of(getpid()), "being written by another thread\n");
		 make(d / (".other.txt." + std::to_string(ended_process()) + "-0-1"), "another file's\n");
	 },
	 "out.txt", nullptr, nullptr,
	 [] {
		 return std::vector<std::string>{
			 "." + std::string("other.txt.") + std::to_string(last_ended) + "-0-1 = another file's\n",
			 temporary_of(getpid()) + " = being written by another thread\n",
			 temporary_of(getppid()) + " = being written\n", "out.txt = new\n"};
	 }},
	{"FullDeviceGivesTheReason", [](const fs::path &) {}, "/dev/full", nullptr, "No space left on device",
	 [] { return std::vector<std::string>{}; }},
};

struct scoped_umask
{
	explicit scoped_umask(mode_t mask) : old(umask(mask)) {}
	~scoped_umask() { umask(old); }
	mode_t old;
};

class FileSemantics : public SafeOutput, public ::testing::WithParamInterface<semantics_case>
{
};

TEST_P(FileSemantics, ActsAsACarefulWriter)
{
	const semantics_case &c = GetParam();
	if (c.target[0] == '/' && !fs::exists(c.target))
		GTEST_SKIP() << "no " << c.target;
	const scoped_umask mask(022);  // new files: 0644
	c.prepare(dir_);
	const std::string target = c.target[0] == '/' ? std::string(c.target) : (dir_ / c.target).string();
	char message[256] = "";
	quelb_io::safe_output out;
	const bool opened = out.open(target.c_str(), message, sizeof message);
	if (c.opened)
	{
		EXPECT_FALSE(opened);
		EXPECT_EQ(std::string(message), "Error: cannot open " + target + " for writing: " + c.opened);
	}
	else
	{
		ASSERT_TRUE(opened) << message;
		out.write(new_text, strlen(new_text));
		const bool written = out.commit(message, sizeof message);
		if (c.written)
		{
			EXPECT_FALSE(written);
			EXPECT_EQ(std::string(message), "Error: " + target + ": write failed: " + c.written);
		}
		else
			EXPECT_TRUE(written) << message;
	}
	std::vector<std::string> expected = c.after();
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(listing(dir_), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSemantics, ::testing::ValuesIn(semantics_cases),
                         [](const ::testing::TestParamInfo<semantics_case> &info) {
	                         return std::string(info.param.name);
                         });

// A file the caller may not write is refused as open would refuse it.  Run
// as root (where the permission bits do not bind), the writer is a child
// that gives up root for an unprivileged user.
TEST_F(SafeOutput, AnotherUsersFileIsRefusedAsOpenWould)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to make another user's file";
	const fs::path target = dir_ / "theirs.txt";
	write_text(target, "theirs\n");
	ASSERT_EQ(chmod(target.c_str(), 0644), 0);
	ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);  // the folder would allow a rename
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
	{
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(2);
		char message[256];
		quelb_io::safe_output out;
		if (out.open(target.c_str(), message, sizeof message))
		{
			out.write(new_text, strlen(new_text));
			_exit(out.commit(message, sizeof message) ? 3 : 4);
		}
		const std::string expected = "Error: cannot open " + target.string() + " for writing: " + strerror(EACCES);
		_exit(expected == message ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another message, 3: replaced, 4: failed at the commit";
	EXPECT_EQ(read_text(target), "theirs\n");
	EXPECT_EQ(names_in(dir_), std::vector<std::string>{"theirs.txt"});
}

// Whether files in `dir` can be made without a name, so that a killed
// writer leaves nothing at all.
bool unnamed_files_offered(const fs::path &dir)
{
#ifdef O_TMPFILE
	const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
	if (fd >= 0)
		close(fd);
	return fd >= 0;
#else
	(void)dir;
	return false;
#endif
}

class KilledWriter : public SafeOutput, public ::testing::WithParamInterface<int>
{
};

// A writer killed part way, by SIGKILL or past a file size limit (whose
// SIGXFSZ ends the process), leaves the target as it was, and nothing that
// the next write beside it does not clean up.
TEST_P(KilledWriter, LeavesNothingTheNextWriteKeeps)
{
	const int signal_number = GetParam();
	const fs::path target = dir_ / "out.txt";
	write_text(target, "old\n");
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
	{
		if (signal_number == SIGXFSZ)
		{
			signal(SIGXFSZ, SIG_DFL);
			struct rlimit limit = {100000, RLIM_INFINITY};
			setrlimit(RLIMIT_FSIZE, &limit);
		}
		char message[256];
		quelb_io::safe_output out;
		if (!out.open(target.c_str(), message, sizeof message))
			_exit(3);
		const std::string chunk(1 << 16, 'x');
		for (int k = 0; k < 16; ++k)
			out.write(chunk.data(), chunk.size());
		raise(SIGKILL);
		_exit(4);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFSIGNALED(status)) << status;
	EXPECT_EQ(WTERMSIG(status), signal_number);
	EXPECT_EQ(read_text(target), "old\n");
	if (unnamed_files_offered(dir_))
	{
		EXPECT_EQ(listing(dir_), std::vector<std::string>{"out.txt = old\n"});
	}

	char message[256];
	quelb_io::safe_output out;
	ASSERT_TRUE(out.open(target.c_str(), message, sizeof message)) << message;
	out.write(new_text, strlen(new_text));
	ASSERT_TRUE(out.commit(message, sizeof message)) << message;
	EXPECT_EQ(listing(dir_), std::vector<std::string>{"out.txt = new\n"});
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWriter, ::testing::Values(SIGKILL, SIGXFSZ),
                         [](const ::testing::TestParamInfo<int> &info) {
	                         return std::string(info.param == SIGKILL ? "Kill" : "FileSizeLimit");
                         });

}  // namespace
#endif
