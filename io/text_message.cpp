/*
 * Formats messages into a buffer the caller owns; a null pointer or a zero size makes every
 * function here leave it alone. The error reporter builds on the formatter and hands back the
 * status it was given, so a caller can write the message and return in one statement.
 */
#include "text_message.h"

#include <cstdarg>
#include <cstdio>

namespace quelb_io {

void set_message(char *message, size_t message_size, const char *format, ...)
{
	if (message == nullptr || message_size == 0)
		return;
	va_list args;
	va_start(args, format);
	// Ends the text with a null byte even when it is cut to message_size - 1 characters.
	vsnprintf(message, message_size, format, args);
	va_end(args);
}

void clear_message(char *message, size_t message_size)
{
	if (message != nullptr && message_size > 0)
		message[0] = '\0';
}

sparse_text_status report(const char *name, int64_t line, sparse_text_status status,
                          const char *reason, char *message, size_t message_size)
{
	if (line > 0)
		set_message(message, message_size, "Error: %s line %lld: %s", name,
		            static_cast<long long>(line), reason);
	else
		set_message(message, message_size, "Error: %s: %s", name, reason);
	return status;
}

}  // namespace quelb_io
