// The output that replaces its target only once complete (see
// safe_output.h).
#include "safe_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "link_target.h"
#include "temp_beside.h"
#include "text_message.h"

namespace quelb_io {

namespace {

#ifdef _WIN32
typedef struct _stat64 file_status;
inline int status_of(const char *path, file_status *st) { return _stat64(path, st); }
inline bool is_plain(const file_status &st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
inline std::FILE *file_of(int fd) { return _fdopen(fd, "wb"); }
inline void close_descriptor(int fd) { _close(fd); }
#else
typedef struct stat file_status;
inline int status_of(const char *path, file_status *st) { return stat(path, st); }
inline bool is_plain(const file_status &st) { return S_ISREG(st.st_mode); }
inline std::FILE *file_of(int fd) { return fdopen(fd, "wb"); }
inline void close_descriptor(int fd) { close(fd); }
#endif

// 0 when the existing plain file `target` may be replaced, else the errno
// open would give: the caller may not write it, or nobody may.  The rename
// itself needs only the folder, so this is the file's own say.
int replace_refusal(const char *target, const file_status &st)
{
#ifdef _WIN32
	(void)target;
	return (st.st_mode & _S_IWRITE) ? 0 : EACCES;
#else
	if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
		return EACCES;
	return faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) == 0 ? 0 : errno;
#endif
}

// The replaced file's permissions (without setuid, setgid or sticky bit)
// and, where allowed, its owner, on the new file; at worst the new file
// keeps its own.
void take_over(int fd, const file_status &st)
{
#ifdef _WIN32
	(void)fd;
	(void)st;
#else
	(void)!fchown(fd, st.st_uid, st.st_gid);
	(void)fchmod(fd, st.st_mode & 0777);
#endif
}

// Forces the file's bytes to the disk before the rename makes it the
// target: else a crash soon after could leave an empty target.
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

int safe_output::open_target() noexcept
{
	file_status st;
	const bool exists = status_of(target_, &st) == 0;
	if (exists && !is_plain(st))
	{
		in_place_ = true;
		file_ = fopen(target_, "wb");
		return file_ != nullptr ? 0 : errno;
	}
	if (exists)
		if (const int refusal = replace_refusal(target_, st))
			return refusal;
	const int fd = create_beside(target_, &temp_);
	if (fd < 0)
		return errno;
	if (exists)
		take_over(fd, st);
	file_ = file_of(fd);
	if (file_ == nullptr)
	{
		const int error = errno;
		close_descriptor(fd);
		return error;
	}
	return 0;
}

bool safe_output::open(const char *path, char *message, size_t message_size) noexcept
{
	abandon();
	path_ = path;
	error_ = 0;
	int error = ENOENT;
	if (path[0] != '\0')
	{
		target_ = link_target(path);
		error = target_ != nullptr ? open_target() : errno;
	}
	if (error != 0)
	{
		abandon();
		set_message(message, message_size, "Error: cannot open %s for writing: %s", path, strerror(error));
		return false;
	}
	return true;
}

void safe_output::write(const void *bytes, size_t n) noexcept
{
	if (error_ != 0 || n == 0)
		return;
	if (file_ == nullptr)
	{
		error_ = EBADF;
		return;
	}
	errno = 0;
	if (fwrite(bytes, 1, n, file_) != n)
		error_ = errno != 0 ? errno : EIO;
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
	if (!in_place_ && sync_file(file_) != 0)
		return fail(errno, message, message_size);
	// An unnamed file gets its name while still open: the link needs it.
	if (!in_place_ && temp_ == nullptr && name_beside(fileno(file_), target_, &temp_) != 0)
		return fail(errno, message, message_size);
	std::FILE *f = file_;
	file_ = nullptr;
	errno = 0;
	if (fclose(f) != 0)
		return fail(errno, message, message_size);
	if (!in_place_ && replace(temp_, target_) != 0)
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
	in_place_ = false;
}

bool write_whole(const char *path, const void *bytes, size_t n, char *message, size_t message_size) noexcept
{
	safe_output out;
	if (!out.open(path, message, message_size))
		return false;
	out.write(bytes, n);
	return out.commit(message, message_size);
}

}  // namespace quelb_io
