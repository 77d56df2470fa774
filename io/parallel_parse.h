// The parts of one parse and the threads working on them.
//
// The calling thread adds the parts in text order: a text in memory cut up
// at once, or a file piece by piece as it is read.  Worker threads, started
// as parts arrive, take the parts in order of index and parse each into
// its own arrays; the calling thread helps whenever it would otherwise
// wait.  A parsed part is checked as soon as every part before it has
// been: the parts are checked in text order, as one pass over the whole
// text would go, so the first failure in the text is the one reported (the
// instance and entry counts and the line numbers are only known there),
// and once a part has failed the parts after it give up and reading stops.
//
// A checked part is copied at once into its place in the result, by any of
// the threads, and its arrays and the buffer of its piece are reused: what
// is held besides the result is bounded by the piece buffers out at a
// time.  The result (parse_result.h: column arrays, or a caller's rows)
// grows as the checked parts need, while no copy into it runs.
#ifndef QUELB_PARALLEL_PARSE_H
#define QUELB_PARALLEL_PARSE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "column_arrays.h"
#include "line_parse.h"
#include "parallel_rows.h"
#include "parse_result.h"
#include "sparse_text.h"

namespace quelb_io {

// Most threads, and most parts a piece of text is cut into.
const unsigned max_parts = 1024;

// The mutex guards everything below it but the parts' contents, which only
// the thread working on a part touches until it is marked parsed, and the
// result's contents, which copies fill at disjoint places.
class parallel_parse
{
public:
	// `threads` counts the calling thread; at most `max_buffers` piece
	// buffers are out at a time (taken and not yet reused).  The parts go
	// into *result, which outlives the parse.
	parallel_parse(size_t threads, int64_t max_count, size_t max_buffers, parse_result *result);
	~parallel_parse();

	parallel_parse(const parallel_parse &) = delete;
	parallel_parse &operator=(const parallel_parse &) = delete;

	// Adds the text [b, e), which begins and ends at cut points, cut into k
	// parts of about equal size at cut points (fewer where long tokens leave
	// some empty).  `continues_line`: b lies inside a line; `line_continues`:
	// e does.  `owned`, if not null, is the buffer holding the text, taken
	// from take_buffer: the last of the parts owns it from now on, whatever
	// happens.  `last` says no more will come: the calling thread is about
	// to help, so one part less needs a thread.  False when out of memory.
	bool add(const char *b, const char *e, size_t k, bool continues_line, bool line_continues, char *owned,
	         size_t owned_size, bool last);

	// A piece buffer of at least `size` bytes: one given back, or a new one
	// while fewer than max_buffers are out, else the next one given back
	// (helping meanwhile).  Null when out of memory, or when a part has
	// stopped (no need to read on).
	char *take_buffer(size_t size);

	// Takes back a buffer from take_buffer that is not needed any more.
	void give_back(char *bytes, size_t size);

	bool stopped() const
	{
		return stop_.any();
	}

	// Waits for every part (helping), then reports the first failure in the
	// text; without one, the failure of the input, if any (io_failed with
	// its errno, or no_memory); else completes the result.  Call once,
	// after the last add.
	sparse_text_status finish(sparse_text_status input, int input_error, const char *name, char *message,
	                          size_t message_size);

private:
	struct buffer
	{
		char *bytes;
		size_t size;
	};

	void work();
	bool help(std::unique_lock<std::mutex> &lock);
	bool parse_next(std::unique_lock<std::mutex> &lock);
	bool copy_next(std::unique_lock<std::mutex> &lock);
	bool grow_result(std::unique_lock<std::mutex> &lock);
	bool fits(const text_part &p) const;
	void notify(std::unique_lock<std::mutex> &lock);
	void recycle(char *bytes, size_t size);
	void release(text_part *p);
	void check_parsed();
	bool check(text_part &p);
	bool check_head(text_part &p);
	void fail(sparse_text_status status, int64_t line, const char *format, ...);

	const int64_t max_count_;
	size_t max_buffers_;
	size_t max_workers_ = 0;
	worker_tasks tasks_;
	size_t started_ = 0;  // touched by the calling thread only
	first_stop stop_;

	std::mutex mutex_;
	std::condition_variable changed_;
	text_part **parts_ = nullptr;
	size_t count_ = 0, capacity_ = 0;
	size_t next_ = 0;     // the next part to parse
	size_t parsed_ = 0;   // parts parsed (or given up)
	size_t checked_ = 0;  // parts checked, all before the first unchecked
	// What the checked parts add up to, and the line open at their end.
	int64_t columns_ = 0, entries_ = 0, lines_ = 0, rows_ = 0;
	int64_t open_last_ = 0;  // its last index
	bool failed_ = false;
	sparse_text_status error_status_ = sparse_text_ok;
	int64_t error_line_ = 0;
	char error_reason_[256];
	// Piece buffers given back, and how many are out.
	std::unique_ptr<buffer[]> spare_;
	size_t spare_count_ = 0, out_ = 0;
	// Arrays of copied parts, for the parts to come.
	std::unique_ptr<column_arrays[]> spare_arrays_;
	size_t spare_arrays_count_ = 0, max_spare_arrays_ = 0;
	// The result, the copies into it and its growth.
	parse_result *result_;
	size_t next_copy_ = 0, copying_ = 0, copied_ = 0;
	bool growing_ = false;
	bool result_failed_ = false;  // no memory for the result
	bool exit_ = false;
};

}  // namespace quelb_io

#endif
