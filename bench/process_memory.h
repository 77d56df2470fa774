// The benchmarks' memory measurements (Linux): a field of the process's
// status, and a value measured in a forked child, so that what the child
// allocates never weighs on the parent's later runs or its high-water mark.
#ifndef QUELB_BENCH_PROCESS_MEMORY_H
#define QUELB_BENCH_PROCESS_MEMORY_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

// A field of /proc/self/status in KiB (key with its colon, as "VmHWM:"),
// or -1 where there is none.
inline long long status_kib(const char *key)
{
	FILE *f = fopen("/proc/self/status", "r");
	if (!f)
		return -1;
	char line[256];
	long long kib = -1;
	const size_t n = strlen(key);
	while (fgets(line, sizeof line, f))
		if (strncmp(line, key, n) == 0)
			kib = atoll(line + n);
	fclose(f);
	return kib;
}

// What f returns when run once in a forked child, or -1 when the child
// could not start or report.
inline long long value_in_child(const std::function<long long()> &f)
{
	fflush(stdout);
	fflush(stderr);
	int fd[2];
	if (pipe(fd) != 0)
		return -1;
	const pid_t pid = fork();
	if (pid < 0)
	{
		close(fd[0]);
		close(fd[1]);
		return -1;
	}
	if (pid == 0)
	{
		close(fd[0]);
		const long long value = f();
		if (write(fd[1], &value, sizeof value) != (ssize_t)sizeof value)
			_exit(1);
		_exit(0);
	}
	close(fd[1]);
	long long value = -1;
	if (read(fd[0], &value, sizeof value) != (ssize_t)sizeof value)
		value = -1;
	close(fd[0]);
	int status;
	waitpid(pid, &status, 0);
	return value;
}

#endif
