// The one thread rule: QUELB_THREADS wins when it is a plain positive
// decimal number (capped), else the CPUs the process may run on, with one
// warning for a value that is set but not such a number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "thread_count.h"
#include "threads_variable.h"

#if defined(__linux__)
#include <sched.h>
#endif

TEST(ThreadCount, VariableWinsWhenAPlainPositiveNumberUpToTheCap)
{
	const int fallback = [] {
		scoped_threads_variable unset(nullptr);
		return thread_count();
	}();
	ASSERT_GE(fallback, 1);
	const int cap = thread_cap();
	ASSERT_GE(cap, 4 * fallback);

	struct
	{
		const char *value;
		int expected;  // 0: the fallback
		bool warned;
	} cases[] = {
		{"3", 3, false}, {"1", 1, false}, {"007", 7, false}, {"", 0, false},
		{"99999999", cap, false}, {"2147483648", cap, false}, {"99999999999999999999", cap, false},
		{"0", 0, true}, {"-2", 0, true}, {"abc", 0, true}, {"4x", 0, true}, {" 4", 0, true},
		{"+4", 0, true}, {"4 ", 0, true}, {"1e20", 0, true}, {"0x10", 0, true}, {"4.0", 0, true},
	};
	for (const auto &c : cases)
	{
		{
			scoped_threads_variable unset(nullptr);
			thread_count();
		}
		scoped_threads_variable v(c.value);
		::testing::internal::CaptureStderr();
		const int first = thread_count();
		const int again = thread_count();
		const std::string warning = ::testing::internal::GetCapturedStderr();
		const int expected = c.expected ? c.expected : fallback;
		EXPECT_EQ(first, expected) << "QUELB_THREADS=" << c.value;
		EXPECT_EQ(again, expected) << "QUELB_THREADS=" << c.value;
		// One line for the two reads.
		EXPECT_EQ(warning, c.warned ? "Warning: QUELB_THREADS=\"" + std::string(c.value) +
		                                  "\" is not a whole number of at least 1: using " +
		                                  std::to_string(fallback) + (fallback == 1 ? " thread\n" : " threads\n")
		                            : "")
			<< "QUELB_THREADS=" << c.value;
	}
}

// A call takes the count once: a change of the variable during the call
// (or a scope within it) is seen by the next call, not by the rest of this
// one.
TEST(ThreadCount, ACallKeepsTheCountItTookAtItsStart)
{
	scoped_threads_variable three("3");
	{
		const call_threads call;
		EXPECT_EQ(thread_count(), 3);
		scoped_threads_variable five("5");
		EXPECT_EQ(thread_count(), 3);
		{
			const call_threads inner;
			EXPECT_EQ(thread_count(), 3);
		}
		EXPECT_EQ(thread_count(), 3);
	}
	EXPECT_EQ(thread_count(), 3);
	scoped_threads_variable two("2");
	EXPECT_EQ(thread_count(), 2);
	const call_threads next;
	EXPECT_EQ(thread_count(), 2);
}

TEST(ThreadCount, ARequestedCountWinsOverTheRule)
{
	scoped_threads_variable v("3");
	EXPECT_EQ(thread_count(5), 5);
	EXPECT_EQ(thread_count(0), 3);
	EXPECT_EQ(thread_count(-1), 3);
}

#if defined(__linux__)
TEST(ThreadCount, FollowsTheAffinityMask)
{
	scoped_threads_variable unset(nullptr);
	cpu_set_t old_set;
	ASSERT_EQ(sched_getaffinity(0, sizeof(old_set), &old_set), 0);
	int first = 0;
	while (!CPU_ISSET(first, &old_set))
		first++;
	cpu_set_t one;
	CPU_ZERO(&one);
	CPU_SET(first, &one);
	ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
	const int pinned = thread_count();
	const int pinned_cap = [] {
		scoped_threads_variable many("99");
		return thread_count();
	}();
	sched_setaffinity(0, sizeof(old_set), &old_set);
	EXPECT_EQ(pinned, 1);
	EXPECT_EQ(pinned_cap, 4);
	EXPECT_EQ(thread_count(), CPU_COUNT(&old_set));
}
#endif
