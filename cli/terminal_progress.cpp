// The progress line on a terminal (see terminal_progress.h).
#include "terminal_progress.h"

#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define quelb_isatty(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define quelb_isatty(f) isatty(fileno(f))
#endif

namespace {

// Compared with the stage's `bytes`, not its `total`, which may count rows or other units.
const uint64_t show_from_bytes = uint64_t(16) << 20;
const double show_after_seconds = 1.0;
const double redraw_seconds = 0.1;
// Columns of a line at most, so that it never wraps on an 80-column
// terminal (a wrapped line is not rewritten by '\r').
const size_t max_width = 79;

double steady_seconds()
{
	using namespace std::chrono;
	return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

terminal_progress::terminal_progress(std::FILE *out, double (*now)())
	: out_(out), now_(now != nullptr ? now : steady_seconds)
{
}

void terminal_progress::begin(const progress_info &stage)
{
	// draw() reads `name` and `unit` through pointers in this copy, so their text must stay alive
	// until the stage's last draw.
	stage_ = stage;
	started_ = now_();
	shown_ = false;
	if (stage.bytes >= show_from_bytes)
		draw(0);
}

void terminal_progress::update(uint64_t done)
{
	const double t = now_();
	// A visible line waits 0.1 s between redraws. A hidden one belongs to a small stage: at 0.4 s
	// it stays hidden, at 1.2 s it is drawn.
	if (shown_ ? t - drawn_at_ < redraw_seconds : stage_.bytes < show_from_bytes && t - started_ < show_after_seconds)
		return;
	draw(done);
}

void terminal_progress::end()
{
	if (shown_)
	{
		std::fprintf(out_, "\r%*s\r", int(width_), "");
		std::fflush(out_);
	}
	shown_ = false;
	// begin() leaves the width alone, so without this the next stage would pad its first line for
	// text already erased.
	width_ = 0;
}

void terminal_progress::draw(uint64_t done)
{
	if (done > stage_.total)
		done = stage_.total;
	// Truncated, not rounded: 999 of 1000 gives 99.
	const unsigned percent = unsigned(double(done) / double(stage_.total) * 100);
	char state[64];
	if (stage_.unit != nullptr)
		std::snprintf(state, sizeof state, ": %llu/%llu %s (%u%%)", static_cast<unsigned long long>(done),
		              static_cast<unsigned long long>(stage_.total), stage_.unit, percent);
	else
		std::snprintf(state, sizeof state, ": %u%%", percent);
	// A long name loses its start ("...ng/path/data.txt") to keep the line
	// within max_width.
	const char *name = stage_.name != nullptr ? stage_.name : "";
	const char *space = *name ? " " : "";
	const size_t fixed = std::strlen(stage_.what) + std::strlen(space) + std::strlen(state);
	const size_t name_length = std::strlen(name);
	const char *cut = "";
	if (fixed + name_length > max_width && name_length > 3)
	{
		// With 13 fixed columns and a name of 100, room is 79 - 13 - 3 = 63, and 13 + 3 + 63 fills
		// 79. The test keeps the unsigned subtraction from wrapping.
		const size_t room = max_width > fixed + 3 ? max_width - fixed - 3 : 0;
		name += name_length - (room < name_length ? room : name_length);
		cut = "...";
	}
	char line[256];
	const int n = std::snprintf(line, sizeof line, "%s%s%s%s%s", stage_.what, space, cut, name, state);
	// snprintf returns the untruncated length, or a negative value on error.
	const size_t width = n < 0 ? 0 : size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
	// Blanks over what is left of a longer line before.
	std::fprintf(out_, "\r%s%*s", line, width_ > width ? int(width_ - width) : 0, "");
	std::fflush(out_);
	// Keeps the widest line of the stage, so end() blanks every column used.
	if (width > width_)
		width_ = width;
	shown_ = true;
	// Read again after the write, so time spent on a slow terminal does not shorten the pause.
	drawn_at_ = now_();
}

terminal_progress_scope::terminal_progress_scope(std::FILE *out)
	: line_(out), installed_(quelb_isatty(out) != 0)
{
	if (installed_)
		set_progress_sink(&line_);
}

// Runs before `line_` is destroyed, so the sink pointer never dangles.
terminal_progress_scope::~terminal_progress_scope()
{
	if (installed_)
		set_progress_sink(nullptr);
}
