// The output that replaces its target only once complete (see
// safe_output.h).
#include "safe_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "text_message.h"

namespace quelb_io {

namespace {

#ifdef _WIN32
typedef struct _stat64 file_status;
inline int status_of(const char *path, file_status *st) { return _stat64(path, st); }
inline bool is_plain(const file_status &st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
inline int process_id() { return _getpid(); }
#else
typedef struct stat file_status;
inline int status_of(const char *path, file_status *st) { return stat(path, st); }
inline bool is_plain(const file_status &st) { return S_ISREG(st.st_mode); }
inline int process_id() { return int(getpid()); }
#endif

char *copy_of(const char *text)
{
	const size_t n = strlen(text) + 1;
	char *copy = static_cast<char *>(malloc(n));
	if (copy != nullptr)
		memcpy(copy, text, n);
	return copy;
}

// The file a link names, or a copy of the path itself.
char *resolved(const char *path)
{
#ifndef _WIN32
	struct stat st;
	if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
	{
		char *real = realpath(path, nullptr);
		if (real != nullptr)
			return real;
	}
#endif
	return copy_of(path);
}

inline bool is_slash(char c)
{
#ifdef _WIN32
	return c == '/' || c == '\\' || c == ':';
#else
	return c == '/';
#endif
}

// Creates a new, hidden file beside `target` (".NAME.PID-N-T" in its
// folder, a shorter name for a long NAME) with the permissions a new file
// gets, or the permissions and, where allowed, the owner of `like` if not
// null.  Returns its descriptor and its malloc'd name, or -1 with errno
// set.
int create_beside(const char *target, const file_status *like, char **name)
{
	static std::atomic<unsigned> counter{0};
	const size_t length = strlen(target);
	size_t folder = length;
	while (folder > 0 && !is_slash(target[folder - 1]))
		--folder;
	const char *base = length - folder <= 200 ? target + folder : "quelb";
	const size_t size = folder + strlen(base) + 48;
	*name = static_cast<char *>(malloc(size));
	if (*name == nullptr)
	{
		errno = ENOMEM;
		return -1;
	}
	const unsigned long long clock =
		static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
	for (int attempt = 0; attempt < 100; ++attempt)
	{
		const unsigned n = counter.fetch_add(1, std::memory_order_relaxed);
		snprintf(*name, size, "%.*s.%s.%d-%u-%llx", int(folder), target, base, process_id(), n,
		         clock % 0xfffff);
#ifdef _WIN32
		const int fd = _open(*name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
		(void)like;
#else
		const int fd = ::open(*name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (fd >= 0 && like != nullptr)
		{
			// At worst the new file's own owner and permissions.
			(void)!fchown(fd, like->st_uid, like->st_gid);
			(void)fchmod(fd, like->st_mode & 07777);
		}
#endif
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

// Forces the closed file's bytes to the disk before the rename makes it
// the target: else a crash soon after could leave an empty target.
int sync_file(std::FILE *f)
{
#ifdef _WIN32
	return _commit(_fileno(f));
#else
	return fsync(fileno(f));
#endif
}

int replace(const char *from, const char *to)
{
#ifdef _WIN32
	if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
		return 0;
	errno = EACCES;
	return -1;
#else
	return rename(from, to);
#endif
}

}  // namespace

bool safe_output::open(const char *path, char *message, size_t message_size) noexcept
{
	abandon();
	path_ = path;
	error_ = 0;
	if (path[0] == '\0')
	{
		set_message(message, message_size, "Error: cannot open %s for writing: %s", path, strerror(ENOENT));
		return false;
	}
	target_ = resolved(path);
	if (target_ == nullptr)
	{
		set_message(message, message_size, "Error: cannot open %s for writing: %s", path, strerror(ENOMEM));
		return false;
	}
	file_status st;
	const bool exists = status_of(target_, &st) == 0;
	if (exists && !is_plain(st))
	{
		file_ = fopen(target_, "wb");
	}
	else
	{
		const int fd = create_beside(target_, exists ? &st : nullptr, &temp_);
		if (fd >= 0)
		{
#ifdef _WIN32
			file_ = _fdopen(fd, "wb");
#else
			file_ = fdopen(fd, "wb");
#endif
			if (file_ == nullptr)
			{
				const int error = errno;
#ifdef _WIN32
				_close(fd);
#else
				close(fd);
#endif
				errno = error;
			}
		}
	}
	if (file_ == nullptr)
	{
		const int error = errno;
		abandon();
		set_message(message, message_size, "Error: cannot open %s for writing: %s", path, strerror(error));
		return false;
	}
	return true;
}

bool safe_output::write(const void *bytes, size_t n) noexcept
{
	if (error_ != 0)
		return false;
	errno = 0;
	if (n > 0 && fwrite(bytes, 1, n, file_) != n)
		error_ = errno != 0 ? errno : EIO;
	return error_ == 0;
}

bool safe_output::fail(int error, char *message, size_t message_size) noexcept
{
	set_message(message, message_size, "Error: %s: write failed: %s", path_, strerror(error != 0 ? error : EIO));
	abandon();
	return false;
}

bool safe_output::commit(char *message, size_t message_size) noexcept
{
	if (file_ == nullptr)
		return fail(EBADF, message, message_size);
	if (error_ != 0)
		return fail(error_, message, message_size);
	errno = 0;
	if (fflush(file_) != 0 || ferror(file_))
		return fail(errno, message, message_size);
	if (temp_ != nullptr && sync_file(file_) != 0)
		return fail(errno, message, message_size);
	std::FILE *f = file_;
	file_ = nullptr;
	errno = 0;
	if (fclose(f) != 0)
		return fail(errno, message, message_size);
	if (temp_ != nullptr && replace(temp_, target_) != 0)
		return fail(errno, message, message_size);
	free(temp_);
	temp_ = nullptr;
	abandon();
	return true;
}

void safe_output::abandon() noexcept
{
	if (file_ != nullptr)
		fclose(file_);
	file_ = nullptr;
	if (temp_ != nullptr)
		remove(temp_);
	free(temp_);
	temp_ = nullptr;
	free(target_);
	target_ = nullptr;
}

}  // namespace quelb_io
