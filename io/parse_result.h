// Where the parts of a parallel parse are put together (parallel_parse.h).
// The reader's own result is the column arrays of sparse_text_data; a
// caller that trains on rows has the parts copied straight into rows of
// its own, so the data set is never held twice.
//
// The parse calls these under its rules: reserve only while no copy runs;
// copy for each checked part in text order of start but possibly at the
// same time on several threads, each part into its own place; complete
// once, after the last copy.  None may throw.
#ifndef QUELB_PARSE_RESULT_H
#define QUELB_PARSE_RESULT_H

#include <cstddef>
#include <cstdint>

#include "sparse_text.h"

namespace quelb_io {

class text_part;

class parse_result
{
public:
	virtual ~parse_result() = default;

	// Room for m instances and nnz stored entries in all; false when out
	// of memory (what is held stays valid).
	virtual bool reserve(int64_t m, int64_t nnz) noexcept = 0;

	// Whether there is room for m instances and nnz entries in all.
	virtual bool holds(int64_t m, int64_t nnz) const noexcept = 0;

	// Copies a checked part into its place: its instances from column
	// part.first_column on, its entries from entry part.first_entry on, the
	// rest of a line begun before it (its head) onto the instance before.
	virtual void copy(const text_part &part) noexcept = 0;

	// Whether the first part's arrays can become the start of the result
	// as they are, with take_first in place of reserve and copy.
	virtual bool takes_first() const noexcept
	{
		return false;
	}
	virtual void take_first(text_part *) noexcept {}

	// Every part is in: m instances, nnz entries, the largest index d.
	// False when out of memory.
	virtual bool complete(int64_t m, int64_t nnz, int64_t d) noexcept = 0;
};

}  // namespace quelb_io

// read_sparse_text and parse_sparse_text (sparse_text.h) with the parts put
// into *result: the same checks, the same message and status, and the
// same parallel parse (threads 0: the default choice).  On a failure
// *result may hold some of the data; its owner releases it either way.
sparse_text_status read_sparse_text(const char *path, quelb_io::parse_result *result, char *message,
                                    size_t message_size, unsigned threads = 0) noexcept;
sparse_text_status parse_sparse_text(const char *text, size_t length, const char *name,
                                     quelb_io::parse_result *result, char *message, size_t message_size,
                                     unsigned threads = 0, int64_t max_count = sparse_text_max_count) noexcept;

// read_sparse_text of the bytes [begin, end) of a file alone, which begin
// and end at line ends (or the file's ends); its lines are numbered from 1
// in messages.  For readers that share one file out among processes.
sparse_text_status read_sparse_text_range(const char *path, uint64_t begin, uint64_t end,
                                          quelb_io::parse_result *result, char *message, size_t message_size,
                                          unsigned threads = 0) noexcept;

#endif
