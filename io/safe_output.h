// Writing a file so that a failed write never loses the file it replaces.
//
// A plain file, or a path where nothing exists yet, is written to a new
// file beside it in the same folder; that file is flushed, synced and
// closed, every step checked, and only then renamed over the target.  On
// any failure the target is exactly as it was and the new file is
// removed.  A link is followed: the file it names is the one replaced.  A
// target that exists but is not a plain file (a device such as /dev/full,
// a pipe, a terminal) is written in place, since a rename cannot reach it,
// and is never removed.
//
// Messages name the target, never the temporary file:
//     Error: cannot open PATH for writing: REASON
//     Error: PATH: write failed: REASON
#ifndef QUELB_SAFE_OUTPUT_H
#define QUELB_SAFE_OUTPUT_H

#include <cstddef>
#include <cstdio>

namespace quelb_io {

class safe_output
{
public:
	safe_output() = default;
	~safe_output() { abandon(); }
	safe_output(const safe_output &) = delete;
	safe_output &operator=(const safe_output &) = delete;

	// Opens the output for `path`, which must stay valid until commit or
	// abandon.  False with the message when nothing could be opened.
	bool open(const char *path, char *message, size_t message_size) noexcept;

	// Writes n bytes; false once any write has failed (the first failure's
	// errno is kept for the message).
	bool write(const void *bytes, size_t n) noexcept;

	bool failed() const { return error_ != 0; }

	// Completes the output: flush, error check, sync, close, rename.  False
	// with the message of the first failure, of a write before included;
	// the temporary file is then removed and the target left as it was.
	bool commit(char *message, size_t message_size) noexcept;

	// Closes without completing: the temporary file is removed, a target
	// written in place is left.  Nothing to do after commit.
	void abandon() noexcept;

	const char *path() const { return path_; }

private:
	bool fail(int error, char *message, size_t message_size) noexcept;

	const char *path_ = nullptr;  // as given, for messages
	char *target_ = nullptr;      // the file replaced: path_ with its link resolved
	char *temp_ = nullptr;        // null when written in place
	std::FILE *file_ = nullptr;
	int error_ = 0;               // of the first failed write
};

}  // namespace quelb_io

#endif
