// What only the Windows build has: the C library's 15-bit rand(), the
// Windows shuffle draw, and 512-character formatting buffers that must not
// cut long messages.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "QUELB_kernel.h"
#include "svrg.h"

namespace {

TEST(WindowsRand, IsTheFifteenBitGeneratorOfTheCLibrary)
{
	EXPECT_EQ(RAND_MAX, 32767);

	// rand() keeps its state per thread and a new thread starts from seed 1,
	// so a fresh thread sees the generator's sequence from its beginning
	// whatever the other tests drew.
	std::vector<int> first(8);
	int lowest = RAND_MAX, highest = 0;
	std::thread([&] {
		for (int &v : first)
			v = rand();
		for (int i = 0; i < (1 << 20); i++)
		{
			int v = rand();
			lowest = v < lowest ? v : lowest;
			highest = v > highest ? v : highest;
		}
	}).join();

	uint32_t state = 1;
	for (size_t i = 0; i < first.size(); i++)
	{
		state = state * 214013u + 2531011u;
		EXPECT_EQ(first[i], (int)((state >> 16) & 0x7FFF)) << "draw " << i;
	}
	EXPECT_EQ(lowest, 0);
	EXPECT_EQ(highest, 32767);
}

// A repeatable 15-bit source for the shuffle draws.
uint32_t stub_state;
int stub_rand()
{
	stub_state = stub_state * 1103515245u + 12345u;
	return (int)((stub_state >> 16) & 0x7FFF);
}

TEST(WindowsShuffle, SelectsTheWindowsDraw)
{
	int differs_from_linux = 0;
	for (int k : {0, 1, 6, 32766, 32767, 32768, 100000, 1 << 30, 2147483646})
	{
		stub_state = 7;
		int chosen = shuffle_draw(k, &stub_rand);
		stub_state = 7;
		int windows = shuffle_draw_windows(k, &stub_rand);
		stub_state = 7;
		int linux_draw = shuffle_draw_linux(k, &stub_rand);
		EXPECT_EQ(chosen, windows) << "k = " << k;
		EXPECT_GE(chosen, 0);
		EXPECT_LE(chosen, k);
		differs_from_linux += chosen != linux_draw;
	}
	// The two draws part ways once k needs more than one 15-bit block.
	EXPECT_GT(differs_from_linux, 0);
}

struct recorded_sink
{
	static std::vector<std::string> &calls()
	{
		static std::vector<std::string> c;
		return c;
	}
	static void sink(const char *s) { calls().push_back(s); }
	recorded_sink()
	{
		calls().clear();
		set_print_string_function(&sink);
	}
	~recorded_sink() { set_print_string_function(nullptr); }
};

TEST(WindowsMessages, BufferIsBufsizOf512)
{
	EXPECT_EQ(BUFSIZ, 512);
}

TEST(WindowsMessages, LongMessagesReachTheSinkWholeInOneCall)
{
	// Around the 512-character buffer: the terminator fits up to 511.
	for (size_t length : {511u, 512u, 513u, 5000u})
	{
		std::string text(length, 'x');
		text.back() = '\n';
		recorded_sink rec;
		info("%s", text.c_str());
		ASSERT_EQ(recorded_sink::calls().size(), 1u) << "length " << length;
		EXPECT_EQ(recorded_sink::calls()[0], text) << "length " << length;
	}
}

TEST(WindowsMessages, HugeFixedPointValuesAreNotCut)
{
	// An SVRG progress line with values near the double range: far longer
	// than the buffer.
	const char *format = "iter %d  |g|^2 %f  step_size %f\n";
	int needed = snprintf(nullptr, 0, format, 3, 1e300, -1.5e299);
	ASSERT_GT(needed, 512);
	std::vector<char> expected(needed + 1);
	snprintf(expected.data(), expected.size(), format, 3, 1e300, -1.5e299);

	recorded_sink rec;
	info(format, 3, 1e300, -1.5e299);
	ASSERT_EQ(recorded_sink::calls().size(), 1u);
	EXPECT_EQ(recorded_sink::calls()[0], std::string(expected.data()));
	EXPECT_EQ(recorded_sink::calls()[0].size(), (size_t)needed);
	EXPECT_EQ(recorded_sink::calls()[0].compare(0, 20, "iter 3  |g|^2 100000"), 0);
}

TEST(WindowsMessages, NumbersPrintAsInTheLinuxBuild)
{
	// Two-digit exponents and C99 %g, not the old three-digit CRT forms.
	recorded_sink rec;
	info("%5.3e %g %g%%\n", 1.0, 1e-5, 97.5);
	ASSERT_EQ(recorded_sink::calls().size(), 1u);
	EXPECT_EQ(recorded_sink::calls()[0], "1.000e+00 1e-05 97.5%\n");
}

} // namespace

#endif
