// The replacing file: unnamed where possible, else hidden and cleaned up
// after a dead writer (see temp_beside.h).
#include "temp_beside.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace quelb_io {

namespace {

#ifdef _WIN32
inline int process_id() { return _getpid(); }
inline bool is_slash(char c) { return c == '/' || c == '\\' || c == ':'; }
#else
inline int process_id() { return int(getpid()); }
inline bool is_slash(char c) { return c == '/'; }
#endif

// Where the target's own name begins (its folder is the text before).
size_t name_start(const char *target)
{
	size_t folder = strlen(target);
	while (folder > 0 && !is_slash(target[folder - 1]))
		--folder;
	return folder;
}

// The target's name in the temporaries' names: itself, or a shorter
// stand-in for a name near the longest allowed.
const char *base_of(const char *target)
{
	const char *name = target + name_start(target);
	return strlen(name) <= 200 ? name : "quelb";
}

// A fresh hidden name ".BASE.PID-N-T" beside `target`, malloc'd.
char *hidden_name(const char *target)
{
	static std::atomic<unsigned> counter{0};
	const size_t folder = name_start(target);
	const char *base = base_of(target);
	const size_t size = folder + strlen(base) + 48;
	char *name = static_cast<char *>(malloc(size));
	if (name == nullptr)
	{
		errno = ENOMEM;
		return nullptr;
	}
	const unsigned long long clock =
		static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
	snprintf(name, size, "%.*s.%s.%d-%u-%llx", int(folder), target, base, process_id(),
	         counter.fetch_add(1, std::memory_order_relaxed), clock % 0xfffff);
	return name;
}

// Tries fresh hidden names until `make` creates one (not EEXIST); returns
// make's result, the name in *name when it succeeded.
template <class Make>
int with_fresh_name(const char *target, char **name, Make make)
{
	for (int attempt = 0; attempt < 100; ++attempt)
	{
		*name = hidden_name(target);
		if (*name == nullptr)
			return -1;
		const int result = make(*name);
		if (result >= 0)
			return result;
		const int error = errno;
		free(*name);
		*name = nullptr;
		errno = error;
		if (error != EEXIST)
			return -1;
	}
	return -1;
}

#ifndef _WIN32
// The target's folder as a path of its own ("." for none), malloc'd.
char *folder_of(const char *target)
{
	const size_t folder = name_start(target);
	char *name = static_cast<char *>(malloc(folder + 2));
	if (name != nullptr && folder == 0)
		strcpy(name, ".");
	else if (name != nullptr)
		snprintf(name, folder + 1, "%s", target);
	return name;
}

// The one to ten digits at *p into *value, *p moved past them; false for
// none or more (more than a process id or the counter has).
bool read_digits(const char **p, long long *value)
{
	const char *start = *p;
	*value = 0;
	for (; **p >= '0' && **p <= '9'; ++*p)
	{
		if (*p - start == 10)
			return false;
		*value = *value * 10 + (**p - '0');
	}
	return *p > start;
}

// The process id in `entry` when it is a temporary's name made for
// `base`, else 0.
long owner_of(const char *entry, const char *base)
{
	const size_t b = strlen(base);
	if (entry[0] != '.' || strncmp(entry + 1, base, b) != 0 || entry[b + 1] != '.')
		return 0;
	const char *p = entry + b + 2;
	long long pid = 0, n = 0;
	if (!read_digits(&p, &pid) || pid == 0 || *p++ != '-' || !read_digits(&p, &n) || *p++ != '-' || *p == '\0')
		return 0;
	for (; *p; ++p)
		if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')))
			return 0;
	return pid <= 0x7fffffff ? long(pid) : 0;
}

// Removes the temporaries beside `target`, in `folder`, of processes that
// no longer run.  Best effort: an unreadable folder is left as it is.
void remove_stale(const char *target, const char *folder)
{
	DIR *dir = opendir(folder);
	const char *base = base_of(target);
	for (struct dirent *e; dir != nullptr && (e = readdir(dir)) != nullptr;)
	{
		const long pid = owner_of(e->d_name, base);
		if (pid == 0 || pid == process_id() || kill(pid_t(pid), 0) == 0 || errno != ESRCH)
			continue;
		(void)unlinkat(dirfd(dir), e->d_name, 0);
	}
	if (dir != nullptr)
		closedir(dir);
}

// The file's entry in /proc, through which an unnamed file is linked.
struct proc_fd_path
{
	char text[40];
	explicit proc_fd_path(int fd) { snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

// An unnamed file in `folder`, or -1 where there is none to be had (no
// O_TMPFILE, a file system without it, no /proc to link it).
int create_unnamed(const char *folder)
{
#ifdef O_TMPFILE
	int fd = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
	struct stat st;
	if (fd >= 0 && lstat(proc_fd_path(fd).text, &st) != 0)
	{
		close(fd);
		fd = -1;
	}
	return fd;
#else
	(void)folder;
	return -1;
#endif
}
#endif

}  // namespace

int create_beside(const char *target, char **name) noexcept
{
	*name = nullptr;
#ifdef _WIN32
	return with_fresh_name(target, name, [](const char *n) {
		return _open(n, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
	});
#else
	char *folder = folder_of(target);
	if (folder == nullptr)
	{
		errno = ENOMEM;
		return -1;
	}
	remove_stale(target, folder);
	const int fd = create_unnamed(folder);
	free(folder);
	if (fd >= 0)
		return fd;
	return with_fresh_name(target, name,
	                       [](const char *n) { return ::open(n, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
#endif
}

int name_beside(int fd, const char *target, char **name) noexcept
{
#ifdef _WIN32
	(void)fd;
	(void)target;
	*name = nullptr;
	errno = ENOSYS;
	return -1;
#else
	const proc_fd_path from(fd);
	return with_fresh_name(target, name, [&from](const char *n) {
		return linkat(AT_FDCWD, from.text, AT_FDCWD, n, AT_SYMLINK_FOLLOW);
	});
#endif
}

}  // namespace quelb_io
