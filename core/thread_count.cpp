#include "thread_count.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The CPUs this process may run on, or 0 when that cannot be told.
int affinity_cpus()
{
#if defined(__linux__)
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) == 0)
		return CPU_COUNT(&set);
#elif defined(_WIN32)
	DWORD_PTR process_mask = 0, system_mask = 0;
	if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
	{
		int count = 0;
		for (; process_mask; process_mask &= process_mask - 1)
			count++;
		return count;
	}
#endif
	return 0;
}

// QUELB_THREADS as a positive count, or 0 when unset or not one.
int threads_from_environment()
{
	const char *text = std::getenv("QUELB_THREADS");
	if (!text || !*text)
		return 0;
	char *end = nullptr;
	errno = 0;
	long value = std::strtol(text, &end, 10);
	if (errno != 0 || *end != '\0' || value < 1)
		return 0;
	return value > INT_MAX ? INT_MAX : (int)value;
}

} // namespace

int thread_count()
{
	if (int requested = threads_from_environment())
		return requested;
	if (int cpus = affinity_cpus())
		return cpus;
	unsigned hw = std::thread::hardware_concurrency();
	return hw > 0 ? (int)hw : 1;
}

int thread_count(int requested)
{
	return requested > 0 ? requested : thread_count();
}
