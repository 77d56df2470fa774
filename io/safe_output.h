// Writing a file so that a failed write never loses the file it replaces.
//
// A plain file, or a path where nothing exists yet, is written to a new
// file in the same folder (temp_beside.h); that file is flushed, synced
// and closed, every step checked, and only then renamed over the target.
// On any failure the target is exactly as it was and the new file is
// removed.  The new file takes the target's permissions and, where
// allowed, its owner, but never a setuid or setgid bit.
//
// A link is followed to the file it names, through any chain of links: that
// file is the one replaced (or created, for a link that names nothing yet),
// with the new file beside it in its folder, and the link stays.  A chain
// that never ends (a loop) is refused with ELOOP.  A plain file the caller
// may not write is refused as open would refuse it (EACCES), and so is one
// with no write permission bit at all, for everyone, root included: a file
// marked read-only is kept.  A target that exists but is not a plain file
// (a device such as /dev/full, a pipe, a terminal) is written in place,
// since a rename cannot reach it, and is never removed.
//
// Messages name the target as given, never the temporary file:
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

	// Writes n bytes.  After a failure nothing more is written; the first
	// failure's errno is kept for commit's message.
	void write(const void *bytes, size_t n) noexcept;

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
	int open_target() noexcept;
	bool fail(int error, char *message, size_t message_size) noexcept;

	const char *path_ = nullptr;  // as given, for messages
	char *target_ = nullptr;      // the file replaced: path_ with its links followed
	bool in_place_ = false;       // a device or pipe, written directly
	char *temp_ = nullptr;        // the temporary's name; null while it has none
	std::FILE *file_ = nullptr;
	int error_ = 0;               // of the first failed write
};

// Writes the n bytes as the whole file `path` through a safe_output; false
// with the message of an open or write failure.
bool write_whole(const char *path, const void *bytes, size_t n, char *message, size_t message_size) noexcept;

}  // namespace quelb_io

#endif
