// The file-name argument of the two file modules, QUELB_read and
// QUELB_write.  Each module is a library of its own, so it is inline.
#ifndef QUELB_FILE_GATEWAY_H
#define QUELB_FILE_GATEWAY_H

#include <cstdlib>
#include <cstring>

#include "gateway_common.h"

// The file name of a call: a new malloc'd copy of a non-empty character
// row, which the caller frees.  Prints why and returns null when the
// argument is no such row (or holds a NUL, which would cut the name short)
// or when memory ran out.
inline char *file_name_argument(const mxArray *a)
{
	if (!mxIsChar(a) || mxGetM(a) != 1 || mxGetN(a) == 0)
	{
		mexPrintf("Error: file name must be a non-empty character row\n");
		return nullptr;
	}
	// Room for every character in the host's multibyte encoding (a MATLAB
	// character can take up to four bytes there); Octave's are bytes.
	const size_t len = mxGetN(a);
	const size_t room = len <= ((size_t)-1 - 1) / 4 ? 4 * len + 1 : 0;
	char *name = room > 0 ? alloc<char>(room) : nullptr;
	if (!name)
	{
		mexPrintf("Error: not enough memory for the file name\n");
		return nullptr;
	}
	if (mxGetString(a, name, (mwSize)room) != 0 || strlen(name) < len)
	{
		free(name);
		mexPrintf("Error: file name must be a non-empty character row\n");
		return nullptr;
	}
	return name;
}

#endif
