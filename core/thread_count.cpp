#include "thread_count.h"
#include "worker_pool.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace {

// More threads than this per CPU only add switching, and an unbounded
// count could start one thread per work item.
const int threads_per_cpu = 4;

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

int cpu_count()
{
	if (int cpus = affinity_cpus())
		return cpus;
	unsigned hw = std::thread::hardware_concurrency();
	return hw > 0 ? (int)hw : 1;
}

// One warning line per invalid value: the variable is read at every
// stage, and the same mistake repeated would bury the output.  `text` is
// null for a valid or unset variable, which a later invalid value warns
// about again.
void warn_once(const char *text, int count)
{
	static std::mutex lock;
	static std::string last_warned;
	std::lock_guard<std::mutex> hold(lock);
	if (!text)
	{
		last_warned.clear();
		return;
	}
	if (last_warned == text)
		return;
	last_warned = text;
	std::fprintf(stderr,
	             "Warning: QUELB_THREADS=\"%.40s\" is not a whole number of at least 1: using %d %s\n", text,
	             count, count == 1 ? "thread" : "threads");
}

// QUELB_THREADS's text as a count capped at `cap`: 0 for null or empty,
// -1 for anything but a plain decimal number of at least 1.
int threads_setting(const char *text, int cap)
{
	if (!text || !*text)
		return 0;
	long long value = 0;
	for (const char *p = text; *p; ++p)
	{
		if (*p < '0' || *p > '9')
			return -1;
		value = value * 10 + (*p - '0');
		if (value > cap)
			value = cap;  // stays in range however many digits follow
	}
	return value >= 1 ? (int)value : -1;
}

// The call in progress on this thread, null outside any.
thread_local const call_threads *current_call = nullptr;

} // namespace

int thread_cap()
{
	return threads_per_cpu * cpu_count();
}

int thread_count()
{
	if (current_call)
		return current_call->count_;
	const char *text = std::getenv("QUELB_THREADS");
	const int requested = threads_setting(text, thread_cap());
	if (requested > 0)
	{
		warn_once(nullptr, 0);
		return requested;
	}
	const int cpus = cpu_count();
	warn_once(requested < 0 ? text : nullptr, cpus);
	return cpus;
}

int thread_count(int requested)
{
	return requested > 0 ? requested : thread_count();
}

call_threads::call_threads() : outer_(current_call == nullptr)
{
	if (outer_)
		begin(thread_count());
}

call_threads::call_threads(int count) : outer_(current_call == nullptr)
{
	if (outer_)
		begin(count > 0 ? count : 1);
}

void call_threads::begin(int count)
{
	count_ = count;
	current_call = this;
}

call_threads::~call_threads()
{
	if (!outer_)
		return;
	pool_.reset();  // joins the call's threads
	current_call = nullptr;
}

worker_pool *call_threads::pool() const
{
	if (!pool_ && count_ > 1)
		pool_.reset(new (std::nothrow) worker_pool(count_, this));
	return pool_.get();
}

void call_threads::join(const call_threads *call)
{
	current_call = call;
}

worker_pool *call_pool()
{
	return current_call ? current_call->pool() : nullptr;
}
