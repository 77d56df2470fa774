// Formatting of the printf-style messages of the optimizer and the training
// core: the text is formatted into a local buffer of the C library's BUFSIZ
// characters and handed to the sink in one call.  A message that does not
// fit is formatted whole on the heap rather than cut; only when that memory
// cannot be had does the sink get the cut text.  Nothing is printed for a
// format the C library cannot convert.
#ifndef QUELB_PRINT_FORMATTED_H
#define QUELB_PRINT_FORMATTED_H

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

inline void vprint_formatted(void (*sink)(const char *), const char *fmt, va_list ap)
{
	char buf[BUFSIZ];
	va_list again;
	va_copy(again, ap);
	const int len = vsnprintf(buf, sizeof buf, fmt, ap);
	if (len >= 0 && (size_t)len >= sizeof buf)
	{
		char *big = (char *)malloc((size_t)len + 1);
		if (big)
		{
			vsnprintf(big, (size_t)len + 1, fmt, again);
			va_end(again);
			(*sink)(big);
			free(big);
			return;
		}
	}
	va_end(again);
	if (len >= 0)
		(*sink)(buf);
}

#endif
