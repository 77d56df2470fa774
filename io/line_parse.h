// The line parser of the sparse text format: a run of the text, parsed on
// its own into arrays of its own, with a hand-written scanner (indices by
// hand, numbers by scan_number).  Room for the entries is made once per
// line or per piece of a line, never per entry.
//
// A part knows nothing of the parts before it: the limits on the instance
// and entry counts, the line numbers in the whole text, and whether the
// first index of a part that begins inside a line ascends from the last
// index before it, are settled when the parts are checked in order (see
// parallel_parse.h).  A part that is the whole text (`whole`) applies the
// limits itself, as it goes; it may be given its text piece by piece.
#ifndef QUELB_LINE_PARSE_H
#define QUELB_LINE_PARSE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "column_arrays.h"
#include "sparse_text.h"

namespace quelb_io {

// The lowest index of a part that failed or passed a limit: the text fails
// there or earlier, so the parts after it give up and reading stops.
class first_stop
{
public:
	static constexpr size_t none = SIZE_MAX;

	bool before(size_t i) const
	{
		return index_.load(std::memory_order_relaxed) < i;
	}

	bool any() const
	{
		return index_.load(std::memory_order_relaxed) != none;
	}

	void set(size_t i)
	{
		size_t current = index_.load(std::memory_order_relaxed);
		while (i < current && !index_.compare_exchange_weak(current, i, std::memory_order_relaxed))
		{
		}
	}

private:
	std::atomic<size_t> index_{none};
};

// A run of the text between two cut points (text_cut.h).  Its own
// instances (the lines that begin in it) are columns 0..m-1 of `arrays`,
// its lines are numbered from 1.  A part that begins inside a line first
// holds the rest of that line, its head: entries data.jc[0] of them, which
// belong to the last column of the parts before; its columns start after
// them.  The line open at the end of a part that ends inside a line is its
// last column.  Owns its arrays and, if it is the last part of a piece read
// from a file, the buffer holding its text.
class text_part
{
public:
	// What the part is, set before it is parsed.
	const char *text_begin = nullptr, *text_end = nullptr;
	bool continues_line = false;  // begins inside a line begun before it
	bool line_continues = false;  // ends inside a line that goes on after it
	bool whole = false;           // the text is all there is
	char *buffer = nullptr;       // owned, or null
	size_t buffer_size = 0;

	// What parsing it found.
	column_arrays arrays;
	int64_t lines = 0;          // lines begun in the part
	int64_t first_index = 0;    // of the head's first entry, if that index is valid; else 0
	int64_t head_last = 0;      // the last index in the head, 0 if none
	bool head_ended = false;    // the line the head continues ends in this part
	int64_t open_last = 0;      // the last index on the line open at its end
	bool cut_short = false;     // stopped before its end, every line it holds ended
	sparse_text_status status = sparse_text_ok;  // of the first failure
	int64_t error_line = 0;     // its line among those begun here, 0 if none
	bool error_in_head = false; // the failure is in the head
	char reason[256];           // what follows "line N: "

	// Set by the parse in order (parallel_parse.h).
	bool parsed = false;
	int64_t first_column = 0, first_entry = 0;  // where it goes in the result

	text_part() { reason[0] = '\0'; }
	~text_part();
	text_part(const text_part &) = delete;
	text_part &operator=(const text_part &) = delete;

	// Parses the part's text, part `index` of the whole; on a failure or
	// a count passing the limit, marks it stopped.  Any room its arrays
	// have is used first.
	void parse(size_t index, int64_t max_count, first_stop *stop);

	// Gets a whole part ready to be given its text piece by piece.
	bool start();

	// Parses [b, e), which follows what was parsed before: lines that end
	// with '\n', but for the last one, which ends at e, and which goes on
	// after e if `open_end` (e is then a cut point inside it).  False at
	// the first failure and, in a part of a larger text, once a count
	// passes max_count at a line end (the whole text then passes it too).
	// Gives up, with true, once a part before part `index` has stopped (if
	// `stop` is given).
	bool parse_text(const char *b, const char *e, bool open_end, int64_t max_count, size_t index,
	                const first_stop *stop);

	bool fail_memory();

	// The line, among those begun in the part, of its column c.
	int64_t line_of_column(int64_t c) const;

	// For a part that is the whole text: its failure, or its arrays.
	sparse_text_status result(const char *name, sparse_text_data *out, char *message, size_t message_size);

	// Copies the part into its place in `all`, which has room for it: its
	// labels and entries, the ends of the columns that end in it (the one
	// its head continues included).
	void copy_into(column_arrays *all) const;

private:
	bool begin_line(const char *p, const char *e, bool line_end, int64_t max_count);
	bool parse_entries(const char *p, const char *e);
	bool end_line(int64_t max_count);
	bool fail_label(const char *t, const char *e);
	bool fail_entry(const char *t, const char *e, int64_t last);
	bool fail(sparse_text_status s, const char *format, ...);

	bool in_line_ = false;  // a line has begun and not ended
	bool head_ = false;     // that line is the head
	int64_t last_ = 0;      // the last index on it so far
};

}  // namespace quelb_io

#endif
