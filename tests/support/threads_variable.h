// QUELB_THREADS set for one scope, for tests of the thread rule and of
// results that must not depend on the thread count.
#ifndef QUELB_THREADS_VARIABLE_H
#define QUELB_THREADS_VARIABLE_H

#include <cstdlib>
#include <string>

// Sets QUELB_THREADS (or unsets it for null) for one scope.
struct scoped_threads_variable
{
	explicit scoped_threads_variable(const char *value)
	{
		const char *old = std::getenv("QUELB_THREADS");
		had_old = old != nullptr;
		if (had_old)
			old_value = old;
		set(value);
	}
	~scoped_threads_variable() { set(had_old ? old_value.c_str() : nullptr); }

	static void set(const char *value)
	{
#if defined(_WIN32)
		_putenv_s("QUELB_THREADS", value ? value : "");
#else
		if (value)
			setenv("QUELB_THREADS", value, 1);
		else
			unsetenv("QUELB_THREADS");
#endif
	}

	bool had_old = false;
	std::string old_value;
};

#endif
