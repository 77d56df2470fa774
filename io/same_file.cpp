// File identity by path, then by device and inode (see same_file.h).
#include "same_file.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace quelb_io {

namespace {

#ifdef _WIN32
// The volume and file index of an existing file; false if it cannot be
// opened (a missing file among them).
bool identity(const char *path, BY_HANDLE_FILE_INFORMATION *info)
{
	HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return false;
	const bool ok = GetFileInformationByHandle(h, info) != 0;
	CloseHandle(h);
	return ok;
}
#endif

}  // namespace

bool same_file(const char *a, const char *b) noexcept
{
	if (strcmp(a, b) == 0)
		return true;
#ifdef _WIN32
	BY_HANDLE_FILE_INFORMATION x, y;
	return identity(a, &x) && identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
	       x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
	struct stat x, y;
	return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

}  // namespace quelb_io
