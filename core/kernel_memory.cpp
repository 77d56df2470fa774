// The kernel memory budget (kernel_memory.h).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__unix__)
#include <unistd.h>
#endif

#include "kernel_memory.h"
#include "kernel_rows.h"

namespace {

// Decides how many bytes the kernel values may take and words the refusal when that is too little.
// kernel_memory_budget asks the thread's setting, the environment and the system in turn; a 0 from
// one means no answer and passes the question on. The setting is kept in MiB, while budgets are
// returned in bytes.
const double MIB = 1048576.0;

// Per thread: trainings on two threads may each have their own.
thread_local double setting = 0.0;

// QUELB_KERNEL_MEMORY in bytes, or 0 when unset or not a positive number.
double budget_from_environment()
{
	const char *text = std::getenv("QUELB_KERNEL_MEMORY");
	double mib;
	return text && parse_kernel_memory(text, &mib) ? mib * MIB : 0;
}

// Bytes the system could give now, or 0 when it does not say.
double available_bytes()
{
#if defined(__linux__)
	if (std::FILE *f = std::fopen("/proc/meminfo", "r"))
	{
		char line[256];
		double kib = 0;
		while (std::fgets(line, sizeof line, f))
			if (std::sscanf(line, "MemAvailable: %lf kB", &kib) == 1)
				break;
		std::fclose(f);
		// Without a MemAvailable line kib is still 0, and the sysconf estimate below is tried
		// where it exists.
		if (kib > 0)
			return kib * 1024;
	}
#endif
#if defined(_WIN32)
	MEMORYSTATUSEX status;
	status.dwLength = sizeof status;
	if (GlobalMemoryStatusEx(&status))
		return (double)status.ullAvailPhys;
#elif defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
	const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
	if (pages > 0 && page > 0)
		return (double)pages * (double)page;
#endif
	return 0;
}

} // namespace

bool parse_kernel_memory(const char *text, double *mib)
{
	char *end = nullptr;
	errno = 0;
	*mib = std::strtod(text, &end);
	// The end check refuses trailing text, as in 512MB, and errno catches overflow, as in 1e999;
	// *mib is written even then.
	return end != text && errno == 0 && *end == '\0' && *mib > 0 && std::isfinite(*mib);
}

double kernel_memory_budget()
{
	const double set = setting;
	if (set > 0)
		return set * MIB;
	if (const double env = budget_from_environment())
		return env;
	if (const double avail = available_bytes())
		return avail * 0.75;
	// No size exceeds infinity, so Q is then built dense.
	return std::numeric_limits<double>::infinity();
}

void set_kernel_memory(double mib)
{
	setting = mib > 0 && std::isfinite(mib) ? mib : 0.0;
}

bool kernel_budget_too_small(int l)
{
	const double budget = kernel_memory_budget();
	// The same two tests make build_kernel_matrices return KERNEL_OVER_BUDGET, so both places must
	// change together.
	return (double)l * l * sizeof(double) > budget && kernel_rows::cache_rows(budget, l) < 1;
}

std::string kernel_budget_refusal(int l)
{
	// cache_rows sets FIXED_ROWS aside and needs at least one whole row beyond them, hence the 1.
	const int rows = kernel_rows::FIXED_ROWS + 1;
	char text[256];
	std::snprintf(text, sizeof text,
	              "Error: the kernel memory budget of %.3g MiB holds fewer than the %d kernel rows "
	              "that training needs (%.3g MiB for %d instances)\n",
	              kernel_memory_budget() / MIB, rows, rows * kernel_rows::row_bytes(l) / MIB, l);
	return text;
}
