// Writing a whole file so that a failure never costs the file that was
// there: the bytes go to a new temporary file beside the target, which is
// flushed to the disk, closed and renamed over the target only when every
// step succeeded.  A target that is not a plain file (a device such as
// /dev/null or /dev/full, a pipe) is written in place and never removed.
// A symbolic link to a plain file keeps being a link: the file it names is
// the one replaced.
#ifndef QUELB_REPLACE_FILE_H
#define QUELB_REPLACE_FILE_H

#include <cstddef>

enum
{
	REPLACE_FILE_OK = 0,
	REPLACE_FILE_OPEN_FAILED = -1,  // neither the temporary nor the target could be opened
	REPLACE_FILE_IO_FAILED = -2     // a write, flush, close or the rename failed
};

// Writes length bytes of data as the whole content of path.  A replaced
// file keeps its permission bits; a new one gets those of a file the
// process creates.  Returns REPLACE_FILE_OK or a failure with a one-line
// message (no trailing newline, naming path) in error, which may be null.
int replace_file(const char *path, const char *data, size_t length, char *error, size_t error_size);

// Whether both names lead to one existing file (the same device and file
// number; on Windows the same volume and file index).
bool same_file(const char *a, const char *b);

#endif
