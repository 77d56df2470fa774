// Lines of a text, each at most as long as the caller allows, from memory
// or from an open file.  A file is read one block at a time: a reader that
// stops at a line has read at most a block beyond it, and holds at most
// the bound and a block however long the line or the file is (a device
// that never ends, a file with no line ends).
#ifndef QUELB_BOUNDED_LINES_H
#define QUELB_BOUNDED_LINES_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace quelb_io {

enum line_status
{
	line_read,        // the line, without its '\n'
	line_none,        // the text is over
	line_cut,         // the text ends inside a line (no '\n')
	line_too_long,    // more than the bound before the '\n'
	line_read_failed  // a file that could not be read (read_error says why)
};

class bounded_lines
{
public:
	virtual ~bounded_lines() = default;

	// The next line in [*begin, *end), valid until the next call, when it
	// holds at most `bound` bytes before its '\n'.
	virtual line_status next(size_t bound, const char **begin, const char **end) = 0;

	// After line_read_failed, the system's error number.
	virtual int read_error() const { return 0; }
};

// Lines of length bytes in memory.
class memory_lines : public bounded_lines
{
public:
	memory_lines(const char *text, size_t length) : p_(text), end_(text + length) {}
	line_status next(size_t bound, const char **begin, const char **end) override;

private:
	const char *p_, *end_;
};

// Lines of an open file, from its current position.  Throws std::bad_alloc
// when a line cannot be held.
class file_lines : public bounded_lines
{
public:
	explicit file_lines(std::FILE *f) : f_(f) {}
	line_status next(size_t bound, const char **begin, const char **end) override;
	int read_error() const override { return error_; }

private:
	std::FILE *f_;
	std::vector<char> block_;     // allocated at the first read
	size_t at_ = 0, filled_ = 0;  // the block's bytes not given out yet
	std::string line_;            // a line that spans blocks
	int error_ = 0;

	bool refill();
};

} // namespace quelb_io

#endif
