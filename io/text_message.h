// The messages of the sparse text library, written into the caller's
// buffer (which may be null) and cut short where they do not fit.
#ifndef QUELB_TEXT_MESSAGE_H
#define QUELB_TEXT_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sparse_text.h"

namespace quelb_io {

// printf into the message buffer.
void set_message(char *message, size_t message_size, const char *format, ...);

// An empty message.
void clear_message(char *message, size_t message_size);

// "Error: name line N: reason", or "Error: name: reason" for line 0 (not on
// a line); returns `status`.
sparse_text_status report(const char *name, int64_t line, sparse_text_status status,
                          const char *reason, char *message, size_t message_size);

// A token quoted for a message: at most 40 bytes, unprintable bytes as '?'.
struct quoted
{
	char text[48];

	quoted(const char *b, const char *e)
	{
		size_t n = 0;
		for (const char *p = b; p < e && n < 40; ++p, ++n)
		{
			unsigned char c = static_cast<unsigned char>(*p);
			text[n] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
		}
		if (b + n < e)
		{
			memcpy(text + n, "...", 3);
			n += 3;
		}
		text[n] = '\0';
	}
};

}  // namespace quelb_io

#endif
