// Message output of the training core: a sink per thread and the
// printf-style formatter over it.
#include <cstdarg>
#include <cstdio>

#include "QUELB.h"
#include "messages.h"
#include "print_formatted.h"

namespace {

void print_string_stdout(const char *s)
{
	fputs(s, stdout);
	fflush(stdout);
}

} // namespace

thread_local void (*QUELB_print_string)(const char *) = &print_string_stdout;

void set_print_string_function(void (*print_func)(const char *))
{
	QUELB_print_string = print_func ? print_func : &print_string_stdout;
}

void info(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vprint_formatted(QUELB_print_string, fmt, ap);
	va_end(ap);
}
