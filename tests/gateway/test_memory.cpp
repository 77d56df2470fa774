// Exhausted memory anywhere in a call: every allocation of the gateway and
// the training core is made to fail in turn.  Each such call either prints
// one "Error: " line and returns six 0-by-0 results, or (where the core has
// a slower way without that block) succeeds; either way it leaves nothing
// behind, and so does the call that meets no failure.
#include <algorithm>

#include <gtest/gtest.h>

#include "alloc_tracker.h"
#include "gateway_support.h"

namespace {

namespace hs = hoststub;

class OutOfMemory : public ::testing::TestWithParam<const char *>
{
};

TEST_P(OutOfMemory, EveryAllocationFailureIsReported)
{
	if (!alloc_tracker::available())
		GTEST_SKIP() << "allocator not wrapped in this build";
	fixture::call_inputs in = fixture::small_set(GetParam());
	int failures = 0;
	for (long k = 0;; k++)
	{
		hs::clear_console();
		alloc_tracker::start(k);
		hs::results r = hs::call(6, in.pointers());
		alloc_tracker::stop();
		EXPECT_EQ(alloc_tracker::live(), 0) << "after failing allocation " << k;
		const std::string printed = hs::console();
		if (printed.empty())
		{
			// A complete result.
			EXPECT_EQ(fixture::rows(r[0]), 1u);
			EXPECT_EQ(fixture::rows(r[1]), (size_t)fixture::TESTING);
			if (!alloc_tracker::injected())
				break;
			continue;
		}
		++failures;
		EXPECT_EQ(printed.rfind("Error: not enough memory", 0), 0u) << printed;
		EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
		EXPECT_TRUE(fixture::all_empty(r));
	}
	EXPECT_GE(failures, 6);
}

INSTANTIATE_TEST_SUITE_P(Gateway, OutOfMemory,
                         ::testing::Values("-q", "-q -s 1", "-q -s 2", "-q -k 2"));

} // namespace
