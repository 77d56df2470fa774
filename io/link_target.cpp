// Following a chain of symbolic links by hand (see link_target.h): unlike
// realpath, it gives the name a dangling link would create.
#include "link_target.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace quelb_io {

namespace {

char *copy_of(const char *text)
{
	const size_t n = strlen(text) + 1;
	char *copy = static_cast<char *>(malloc(n));
	if (copy != nullptr)
		memcpy(copy, text, n);
	else
		errno = ENOMEM;
	return copy;
}

#ifndef _WIN32
// As many links as Linux follows before it gives ELOOP.
const int most_links = 40;

// What the link `path` holds, malloc'd; null with errno set.
char *link_text(const char *path)
{
	for (size_t size = 256;; size *= 2)
	{
		char *text = static_cast<char *>(malloc(size));
		if (text == nullptr)
		{
			errno = ENOMEM;
			return nullptr;
		}
		const ssize_t n = readlink(path, text, size);
		if (n >= 0 && size_t(n) < size)
		{
			text[n] = '\0';
			return text;
		}
		const int error = errno;
		free(text);
		if (n < 0)
		{
			errno = error;
			return nullptr;
		}
	}
}

// The path `text` names when read in the folder of the link `link`.
char *from_folder_of(const char *link, const char *text)
{
	if (text[0] == '/')
		return copy_of(text);
	const char *slash = strrchr(link, '/');
	const size_t folder = slash ? size_t(slash - link) + 1 : 0;
	char *path = static_cast<char *>(malloc(folder + strlen(text) + 1));
	if (path == nullptr)
	{
		errno = ENOMEM;
		return nullptr;
	}
	memcpy(path, link, folder);
	strcpy(path + folder, text);
	return path;
}
#endif

}  // namespace

char *link_target(const char *path) noexcept
{
	char *current = copy_of(path);
#ifndef _WIN32
	for (int links = 0; current != nullptr; ++links)
	{
		struct stat st;
		// Not a link (or not there, or not reachable): the open that
		// follows has the last word.
		if (lstat(current, &st) != 0 || !S_ISLNK(st.st_mode))
			return current;
		if (links == most_links)
		{
			free(current);
			errno = ELOOP;
			return nullptr;
		}
		char *text = link_text(current);
		char *next = text ? from_folder_of(current, text) : nullptr;
		const int error = errno;
		free(text);
		free(current);
		errno = error;
		current = next;
	}
#endif
	return current;
}

}  // namespace quelb_io
