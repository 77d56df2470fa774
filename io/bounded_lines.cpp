// Lines at most a bound long (bounded_lines.h).
#include <cerrno>
#include <cstring>

#include "bounded_lines.h"

namespace quelb_io {

// The position moves only when a line is read, so after a cut or overlong line the next call looks
// at the same bytes again.
line_status memory_lines::next(size_t bound, const char **begin, const char **end)
{
	if (p_ == end_)
		return line_none;
	const size_t rest = (size_t)(end_ - p_);
	// With bound 3, "abc\n" is searched over 4 bytes and read, while "abcd\n" gives line_too_long.
	// Testing bound < rest first also keeps bound + 1 from wrapping.
	const size_t look = bound < rest ? bound + 1 : rest;  // a '\n' right after `bound` bytes still counts
	const char *eol = (const char *)memchr(p_, '\n', look);
	if (!eol)
		return look == rest ? line_cut : line_too_long;
	*begin = p_;
	*end = eol;
	p_ = eol + 1;
	return line_read;
}

bool file_lines::refill()
{
	block_.resize(1 << 16);
	at_ = 0;
	// Cleared so that an older error number is not taken for this one; EIO covers a failed read
	// that sets none.
	errno = 0;
	filled_ = fread(block_.data(), 1, block_.size(), f_);
	if (filled_ == 0 && ferror(f_))
		error_ = errno != 0 ? errno : EIO;
	return filled_ > 0;
}

line_status file_lines::next(size_t bound, const char **begin, const char **end)
{
	line_.clear();
	bool started = false;
	for (;;)
	{
		if (at_ == filled_ && !refill())
			return error_ != 0 ? line_read_failed : started ? line_cut : line_none;
		started = true;
		const char *from = block_.data() + at_;
		const size_t rest = filled_ - at_;
		const char *eol = (const char *)memchr(from, '\n', rest);
		const size_t take = eol ? (size_t)(eol - from) : rest;
		// Checked before the append, so line_ never outgrows the bound.
		if (line_.size() + take > bound)
			return line_too_long;
		at_ += eol ? take + 1 : take;
		if (eol && line_.empty())
		{
			// The whole line lies in the block: no copy.
			*begin = from;
			*end = eol;
			return line_read;
		}
		// Copied because the next refill overwrites the block.
		line_.append(from, take);
		if (eol)
		{
			*begin = line_.data();
			*end = line_.data() + line_.size();
			return line_read;
		}
	}
}

} // namespace quelb_io
