// The program's progress line on a terminal, one stage at a time:
//
//     Reading data.txt: 45%
//     Kernel matrix: 1200/5000 rows (24%)
//
// rewritten in place ('\r') at most ten times a second and cleared when
// the stage ends, so that what follows starts on a clean line.  A stage
// shows from its start when it goes through 16 MiB or more, otherwise once
// it has run for a second; one that ends sooner shows nothing.
#ifndef QUELB_TERMINAL_PROGRESS_H
#define QUELB_TERMINAL_PROGRESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "progress.h"

class terminal_progress : public progress_sink
{
public:
	// `now`: seconds on a steady clock (null: the system's).
	explicit terminal_progress(std::FILE *out, double (*now)() = nullptr);

	void begin(const progress_info &stage) override;
	void update(uint64_t done) override;
	void end() override;

private:
	void draw(uint64_t done);

	std::FILE *out_;
	double (*now_)();
	progress_info stage_{};
	double started_ = 0, drawn_at_ = 0;
	bool shown_ = false;
	size_t width_ = 0;  // of the line on the terminal
};

// A terminal_progress on `out` installed for the scope when `out` is a
// terminal; otherwise nothing is installed and nothing shows.
class terminal_progress_scope
{
public:
	explicit terminal_progress_scope(std::FILE *out);
	~terminal_progress_scope();
	terminal_progress_scope(const terminal_progress_scope &) = delete;
	terminal_progress_scope &operator=(const terminal_progress_scope &) = delete;

private:
	terminal_progress line_;
	bool installed_;
};

#endif
