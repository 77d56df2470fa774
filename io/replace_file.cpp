// Whole-file writes through a temporary beside the target (see
// replace_file.h).
#include "replace_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

namespace {

// Puts a caller's bytes in place as a file's whole content, through a temporary renamed over the
// target or, where the target is not a plain file, straight into it. replace_file follows a link
// first, then picks the way from what stat reports. On the first way the order is create, write,
// flush, sync, close, rename, and a failed write or rename removes the temporary. The helpers hand
// errno values up, which become a message and a status code at the top. Apart from this, same_file
// compares two paths by file identity.
void set_error(char *error, size_t size, const char *format, ...)
{
	// A caller without room for a message gets none; longer text is cut to size - 1 characters and
	// still terminated.
	if (!error || size == 0)
		return;
	va_list args;
	va_start(args, format);
	vsnprintf(error, size, format, args);
	va_end(args);
}

int current_pid()
{
#ifdef _WIN32
	return _getpid();
#else
	return (int)getpid();
#endif
}

// How the target stands: missing, a plain file (with its mode), or
// something else.
enum target_kind
{
	target_missing,
	target_plain,
	target_other
};

target_kind inspect(const char *path, int *mode)
{
#ifdef _WIN32
	struct _stat64 st;
	if (_stat64(path, &st) != 0)
		return target_missing;
	*mode = st.st_mode;
	return (st.st_mode & _S_IFMT) == _S_IFREG ? target_plain : target_other;
#else
	struct stat st;
	// Only ENOENT counts as missing. After another failure, such as a folder that may not be
	// searched, the caller goes on to fopen, which reports the reason.
	if (stat(path, &st) != 0)
		return errno == ENOENT ? target_missing : target_other;
	*mode = (int)(st.st_mode & 07777);
	return S_ISREG(st.st_mode) ? target_plain : target_other;
#endif
}

// The file a symbolic link finally names, so that the link itself stays;
// any other path as it is.
std::string resolved(const char *path)
{
#ifndef _WIN32
	struct stat st;
	if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
	{
		// Given a null buffer, realpath allocates the result, so it must be freed here. It returns
		// null for a link that leads nowhere, and the path is then used as given.
		char *real = realpath(path, nullptr);
		if (real)
		{
			std::string r(real);
			free(real);
			return r;
		}
	}
#endif
	return path;
}

// Creates a temporary file that did not exist, next to the target.
FILE *create_temporary(const std::string &target, std::string *name, int *error)
{
	// Shared by all threads of the process, while the process id keeps other processes apart: for
	// out.txt in process 42 the first name is out.txt.tmp42-0, the next out.txt.tmp42-1.
	static std::atomic<unsigned> counter{0};
	for (int attempt = 0; attempt < 100; attempt++)
	{
		*name = target + ".tmp" + std::to_string(current_pid()) + "-" + std::to_string(counter++);
#ifdef _WIN32
		const int fd = _open(name->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
		// O_EXCL makes open fail on a name already taken instead of writing into that file. The
		// umask is applied to 0666, as for other new files.
		const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
#endif
		if (fd < 0)
		{
			// Only a taken name is worth another try; a full disk or a forbidden folder would fail
			// the same way again.
			if (errno == EEXIST)
				continue;
			*error = errno;
			return nullptr;
		}
#ifdef _WIN32
		FILE *f = _fdopen(fd, "wb");
#else
		FILE *f = fdopen(fd, "wb");
#endif
		if (!f)
		{
			*error = errno;
#ifdef _WIN32
			_close(fd);
#else
			close(fd);
#endif
			remove(name->c_str());
			return nullptr;
		}
		return f;
	}
	*error = EEXIST;
	return nullptr;
}

// Writes, flushes to the disk and closes f; the errno of the first
// failure, or 0.
int write_and_close(FILE *f, const char *data, size_t length, bool sync)
{
	// A stdio call may fail without setting errno. Cleared here, it cannot pass on an older value,
	// and EIO stands in for 0, which would mean success.
	errno = 0;
	int error = 0;
	if (length > 0 && fwrite(data, 1, length, f) != length)
		error = errno != 0 ? errno : EIO;
	// Must come before the sync, which covers only what has left the stdio buffer.
	if (error == 0 && fflush(f) != 0)
		error = errno != 0 ? errno : EIO;
	if (error == 0 && sync)
	{
#ifdef _WIN32
		if (_commit(_fileno(f)) != 0)
			error = errno != 0 ? errno : EIO;
#else
		if (fsync(fileno(f)) != 0)
			error = errno != 0 ? errno : EIO;
#endif
	}
	// Runs after an earlier failure too, since f must be released, but the first error is the one
	// kept.
	if (fclose(f) != 0 && error == 0)
		error = errno != 0 ? errno : EIO;
	return error;
}

// Renames the finished temporary over the target.
int rename_over(const std::string &from, const std::string &to)
{
#ifdef _WIN32
	if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
		return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
	return 0;
#else
	return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#endif
}

int write_in_place(const char *path, const char *data, size_t length, char *error, size_t size)
{
	FILE *f = fopen(path, "wb");
	if (!f)
	{
		set_error(error, size, "Error: cannot open %s for writing: %s", path, strerror(errno));
		return REPLACE_FILE_OPEN_FAILED;
	}
	// No sync here: fsync fails with EINVAL on a pipe and on other files that do not support it.
	const int e = write_and_close(f, data, length, false);
	if (e != 0)
	{
		set_error(error, size, "Error: %s: write failed: %s", path, strerror(e));
		return REPLACE_FILE_IO_FAILED;
	}
	return REPLACE_FILE_OK;
}

} // namespace

int replace_file(const char *path, const char *data, size_t length, char *error, size_t size)
{
	try
	{
		if (error && size > 0)
			error[0] = '\0';
		const std::string target = resolved(path);
		int mode = 0;
		const target_kind kind = inspect(target.c_str(), &mode);
		if (kind == target_other)
			return write_in_place(path, data, length, error, size);

		std::string temporary;
		int e = 0;
		FILE *f = create_temporary(target, &temporary, &e);
		if (!f)
		{
			set_error(error, size, "Error: cannot create a temporary file beside %s: %s", path, strerror(e));
			return REPLACE_FILE_OPEN_FAILED;
		}
#ifndef _WIN32
		// Done before any byte is written, so the target never shows up under its name with the
		// wrong mode. Unlike open, fchmod ignores the umask.
		if (kind == target_plain)
			(void)fchmod(fileno(f), (mode_t)mode);  // best effort: the bytes matter more
#endif
		e = write_and_close(f, data, length, true);
		if (e != 0)
		{
			remove(temporary.c_str());
			set_error(error, size, "Error: %s: write failed: %s", path, strerror(e));
			return REPLACE_FILE_IO_FAILED;
		}
		e = rename_over(temporary, target);
		if (e != 0)
		{
			remove(temporary.c_str());
			set_error(error, size, "Error: cannot replace %s: %s", path, strerror(e));
			return REPLACE_FILE_IO_FAILED;
		}
		return REPLACE_FILE_OK;
	}
	catch (...)
	{
		set_error(error, size, "Error: %s: out of memory", path);
		return REPLACE_FILE_IO_FAILED;
	}
}

bool same_file(const char *a, const char *b)
{
#ifdef _WIN32
	auto identity = [](const char *path, BY_HANDLE_FILE_INFORMATION *info) {
		// Access 0 asks only for the file's attributes, and backup semantics let a folder be
		// opened as well.
		HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
		                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
		if (h == INVALID_HANDLE_VALUE)
			return false;
		const bool ok = GetFileInformationByHandle(h, info) != 0;
		CloseHandle(h);
		return ok;
	};
	BY_HANDLE_FILE_INFORMATION x, y;
	return identity(a, &x) && identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
	       x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
	struct stat x, y;
	// The stat calls come first, so x and y are compared only once both are filled. A path that
	// cannot be examined gives false, even when a and b are the same string.
	return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}
