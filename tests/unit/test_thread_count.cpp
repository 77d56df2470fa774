// The one thread rule: QUELB_THREADS wins when it is a positive whole
// number, else the CPUs the process may run on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "thread_count.h"
#include "threads_variable.h"

#if defined(__linux__)
#include <sched.h>
#endif

TEST(ThreadCount, VariableWinsWhenAPositiveWholeNumber)
{
	const int fallback = [] {
		scoped_threads_variable unset(nullptr);
		return thread_count();
	}();
	ASSERT_GE(fallback, 1);

	struct
	{
		const char *value;
		int expected;  // 0: the fallback
	} cases[] = {
		{"3", 3}, {"1", 1}, {"64", 64},
		{"0", 0}, {"-2", 0}, {"abc", 0}, {"4x", 0}, {"", 0}, {"99999999999999999999", 0},
	};
	for (const auto &c : cases)
	{
		scoped_threads_variable v(c.value);
		EXPECT_EQ(thread_count(), c.expected ? c.expected : fallback) << "QUELB_THREADS=" << c.value;
	}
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
	sched_setaffinity(0, sizeof(old_set), &old_set);
	EXPECT_EQ(pinned, 1);
	EXPECT_EQ(thread_count(), CPU_COUNT(&old_set));
}
#endif
