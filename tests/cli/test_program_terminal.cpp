// The program with its standard error on a pseudo-terminal: the progress
// line appears there, and standard output and the files written are those
// of the same run with standard error on a pipe, where nothing extra
// appears.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct program_run
{
	std::string out, err;
	int status = -1;
};

// Reads what the descriptors give until each has ended (a terminal whose
// other side is closed reports EIO).
void drain(int out, int err, program_run *run)
{
	pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
	std::string *into[2] = {&run->out, &run->err};
	int open = 2;
	while (open > 0)
	{
		if (poll(fds, 2, 60000) <= 0)
			break;
		for (int i = 0; i < 2; i++)
		{
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buffer[4096];
			const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
			if (n > 0)
				into[i]->append(buffer, size_t(n));
			else if (n == 0 || errno != EINTR)
			{
				fds[i].fd = -1;
				--open;
			}
		}
	}
}

// Runs the program with standard output on a pipe and standard error on a
// pipe or, with `terminal`, on a pseudo-terminal.
program_run run_program(const std::vector<std::string> &args, bool terminal)
{
	program_run run;
	int out[2], err[2];
	if (pipe(out) != 0)
		return run;
	if (terminal ? openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0 : pipe(err) != 0)
		return run;
	std::vector<char *> argv;
	std::string program = QUELB_PROGRAM;
	argv.push_back(&program[0]);
	std::vector<std::string> copies(args);
	for (std::string &a : copies)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);
	const pid_t child = fork();
	if (child == 0)
	{
		const int none = open("/dev/null", O_RDONLY);
		dup2(none, 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		close(out[0]);
		close(err[0]);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(out[1]);
	close(err[1]);
	if (child > 0)
	{
		drain(out[0], err[0], &run);
		waitpid(child, &run.status, 0);
	}
	close(out[0]);
	close(err[0]);
	return run;
}

std::string file_text(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// A data file of `lines` instances of `features` features each.
void write_data(const std::string &path, int lines, int features)
{
	std::FILE *f = std::fopen(path.c_str(), "w");
	ASSERT_NE(f, nullptr);
	unsigned state = 7;
	for (int i = 0; i < lines; i++)
	{
		std::fprintf(f, "%d", i % 2 ? 1 : -1);
		for (int j = 1; j <= features; j++)
		{
			state = state * 1103515245u + 12345u;
			std::fprintf(f, " %d:%.6f", j, ((state >> 8) & 0xFFFF) / 65536.0 + (i % 2) * 0.1);
		}
		std::fputc('\n', f);
	}
	ASSERT_EQ(std::fclose(f), 0);
}

class ProgramOnATerminal : public ::testing::Test
{
protected:
	static std::string dir, wide, rows, small;

	// A file past 16 MiB to read, and a set of rows whose kernel matrix is.
	static void SetUpTestSuite()
	{
		dir = ::testing::TempDir() + "quelb_terminal_" + std::to_string(getpid()) + "/";
		ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
		wide = dir + "wide.txt";
		rows = dir + "rows.txt";
		small = dir + "small.txt";
		write_data(wide, 1400, 1000);
		write_data(rows, 1500, 3);
		write_data(small, 20, 1000);
	}
	static void TearDownTestSuite() { (void)system(("rm -rf '" + dir + "'").c_str()); }
};

std::string ProgramOnATerminal::dir, ProgramOnATerminal::wide, ProgramOnATerminal::rows, ProgramOnATerminal::small;

}  // namespace

TEST_F(ProgramOnATerminal, ProgressOnStandardErrorOnlyAndOutputUnchanged)
{
	const std::string written = dir + "written.txt";
	const std::string model = dir + "wide_model.txt";
	ASSERT_EQ(run_program({"train", "-s", "1", "-q", "-p", "10,0.5,0.5", wide, model}, false).status, 0);
	struct program_case
	{
		std::vector<std::string> args;
		std::string shown;  // what the progress line shows
	};
	const std::vector<program_case> cases = {
		{{"-s", "1", "-p", "10,0.5,0.5", wide, small, written}, "\rReading " + wide + ": "},
		{{"train", "-k", "2", "-p", "10,0.5,0.5", rows, written}, "\rKernel matrix: 0/1500 rows (0%)"},
		{{"predict", wide, model, written}, "\rReading " + wide + ": "},
	};
	for (const program_case &c : cases)
	{
		const std::string title = c.args[0] + " ... " + c.args[c.args.size() - 2];
		const program_run piped = run_program(c.args, false);
		const std::string piped_file = file_text(written);
		const program_run shown = run_program(c.args, true);
		ASSERT_EQ(piped.status, 0) << title << ": " << piped.err;
		ASSERT_EQ(shown.status, 0) << title << ": " << shown.err;
		EXPECT_EQ(piped.err, "") << title;
		EXPECT_FALSE(piped.out.empty()) << title;
		EXPECT_EQ(shown.out, piped.out) << title;
		EXPECT_EQ(file_text(written), piped_file) << title;
		// Only the line, rewritten in place and cleared at the end.
		EXPECT_NE(shown.err.find(c.shown), std::string::npos) << title << ": " << shown.err;
		EXPECT_EQ(shown.err.find('\n'), std::string::npos) << title << ": " << shown.err;
		ASSERT_FALSE(shown.err.empty());
		EXPECT_EQ(shown.err.back(), '\r') << title;
	}
}
