// A limit on the size of the files this process writes, for tests of
// failed writes without root or a full disk: past the limit a write fails
// with EFBIG (SIGXFSZ, which would end the process, is ignored meanwhile).
// The limit and the signal's disposition are restored when it goes.
#ifndef QUELB_FILE_SIZE_LIMIT_H
#define QUELB_FILE_SIZE_LIMIT_H

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>

class file_size_limit
{
public:
	explicit file_size_limit(rlim_t bytes)
	{
		old_handler_ = signal(SIGXFSZ, SIG_IGN);
		getrlimit(RLIMIT_FSIZE, &old_);
		struct rlimit limit = old_;
		limit.rlim_cur = bytes;
		set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
	}
	~file_size_limit()
	{
		setrlimit(RLIMIT_FSIZE, &old_);
		signal(SIGXFSZ, old_handler_);
	}
	file_size_limit(const file_size_limit &) = delete;
	file_size_limit &operator=(const file_size_limit &) = delete;

	bool set() const { return set_; }

private:
	struct rlimit old_;
	void (*old_handler_)(int);
	bool set_ = false;
};
#endif

#endif
