// Reader of the sparse text format (see sparse_text.h).
//
// A file is read in pieces of about chunk_size bytes, each cut at its last
// cut point (text_cut.h: a line end, or a separator inside a long line);
// the rest goes on in the next piece.  On several threads, each piece is
// cut into parts that are parsed while the file is read on and put
// together in order (parallel_parse.h); a few piece buffers are out at a
// time, so the memory held besides the result stays small however large
// the file or its lines.  On one thread (a small file, or a thread count of
// 1) the calling thread reads and parses in one pass, straight out of one
// buffer into the result.  A text in memory is cut into one part per
// thread at once.
#include "sparse_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#include "column_result.h"
#include "line_parse.h"
#include "parallel_parse.h"
#include "progress.h"
#include "text_cut.h"
#include "text_message.h"
#include "thread_count.h"

namespace {

using quelb_io::clear_message;
using quelb_io::column_result;
using quelb_io::cut_ends_line;
using quelb_io::first_stop;
using quelb_io::last_cut;
using quelb_io::max_parts;
using quelb_io::parallel_parse;
using quelb_io::parse_result;
using quelb_io::report;
using quelb_io::set_message;
using quelb_io::text_part;

const size_t chunk_size = size_t(4) << 20;

// Text held in piece buffers at a time, at most (a buffer grows beyond
// chunk_size only for a token longer than that).
const size_t text_in_flight = size_t(24) << 20;

// Fewest bytes worth a thread of their own: below that, starting the
// thread costs about as much as it saves.
const size_t min_part_size = size_t(256) << 10;

// Threads for `length` bytes: `threads` when given (at most max_parts), else
// the project's thread count but none for less than min_part_size; a length
// not known gets all of them.
size_t parse_threads(uint64_t length, unsigned threads, bool known = true)
{
	if (threads > 0)
		return threads < max_parts ? threads : max_parts;
	uint64_t n = uint64_t(thread_count());
	if (n > max_parts)
		n = max_parts;
	if (known && n > length / min_part_size)
		n = length / min_part_size;
	return n > 0 ? size_t(n) : 1;
}

// Parses the text in n parts into *result with the instance and entry
// counts limited to max_count.
sparse_text_status parse_parts(const char *text, size_t length, const char *name, parse_result *result,
                               char *message, size_t message_size, size_t n, int64_t max_count)
{
	parallel_parse work(n, max_count, 0, result);
	if (!work.add(text, text + length, n, false, false, nullptr, 0, true))
		return report(name, 0, sparse_text_no_memory, "out of memory", message, message_size);
	return work.finish(sparse_text_ok, 0, name, message, message_size);
}

// The number of parts for a text in memory: `threads` parts (0: the
// default choice), no more than it has bytes.
size_t text_parts(size_t length, unsigned threads)
{
	size_t n = parse_threads(length, threads);
	if (n > length)
		n = length > 0 ? length : 1;
	return n;
}

// Parses the text in `threads` parts (0: the default choice) with the
// instance and entry counts limited to max_count.
sparse_text_status parse_text(const char *text, size_t length, const char *name, sparse_text_data *data,
                              char *message, size_t message_size, unsigned threads, int64_t max_count)
{
	const size_t n = text_parts(length, threads);
	if (n == 1)
	{
		text_part whole;
		whole.whole = true;
		whole.text_begin = text;
		whole.text_end = text + length;
		first_stop none;
		whole.parse(0, max_count, &none);
		return whole.result(name, data, message, message_size);
	}
	column_result result(data);
	return parse_parts(text, length, name, &result, message, message_size, n, max_count);
}

// Size of an open file in bytes, if known (not for a pipe, say): only an
// estimate, for choosing the number of threads.
bool file_size(FILE *f, uint64_t *size)
{
#ifdef _WIN32
	struct _stat64 st;
	if (_fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG && st.st_size >= 0)
	{
		*size = uint64_t(st.st_size);
		return true;
	}
#else
	struct stat st;
	if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
	{
		*size = uint64_t(st.st_size);
		return true;
	}
#endif
	return false;
}

// Doubles a buffer that one token fills whole; false when out of memory
// (the buffer stays as it was).
bool grow_buffer(char **buffer, size_t *capacity)
{
	char *bigger = *capacity <= SIZE_MAX / 2 ? static_cast<char *>(realloc(*buffer, *capacity * 2)) : nullptr;
	if (bigger == nullptr)
		return false;
	*buffer = bigger;
	*capacity *= 2;
	return true;
}

// Reads and parses the file in the calling thread alone, through one
// chunk_size buffer: the text up to the last cut point is parsed straight
// out of the buffer and the rest moves to its start.
sparse_text_status read_alone(FILE *f, const char *path, sparse_text_data *data, char *message,
                              size_t message_size)
{
	text_part whole;
	whole.whole = true;
	size_t capacity = chunk_size;
	char *buffer = static_cast<char *>(malloc(capacity));
	if (buffer == nullptr || !whole.start())
		whole.fail_memory();
	size_t have = 0;  // bytes in the buffer, from the last cut on
	while (whole.status == sparse_text_ok)
	{
		if (have == capacity && !grow_buffer(&buffer, &capacity))
		{
			whole.fail_memory();
			break;
		}
		size_t got = fread(buffer + have, 1, capacity - have, f);
		if (got < capacity - have && ferror(f))
		{
			int error = errno;
			free(buffer);
			set_message(message, message_size, "Error: %s: read failed: %s", path, strerror(error));
			return sparse_text_io_failed;
		}
		if (got == 0)
		{
			// The end of the text ends its last line.
			whole.parse_text(buffer, buffer + have, false, sparse_text_max_count, 0, nullptr);
			break;
		}
		const size_t end = have + got;
		const char *cut = last_cut(buffer, buffer + end);
		if (cut == nullptr)
		{
			have = end;
			continue;
		}
		if (!whole.parse_text(buffer, cut, !cut_ends_line(cut), sparse_text_max_count, 0, nullptr))
			break;
		have = size_t(buffer + end - cut);
		memmove(buffer, cut, have);
	}
	free(buffer);
	return whole.result(path, data, message, message_size);
}

// Reads the file through chunk_size buffers: the rest after the last cut
// point moves to a fresh buffer, which is filled up, and the text before
// it goes to the parse as one piece.  A piece of `split` bytes or more is
// cut into parts of about that size, at most `threads` of them.  Returns
// the failure of the input, if any; *error receives the errno of a failed
// read.  No more than `left` bytes are read; the bytes read so far go to
// `progress` piece by piece.
sparse_text_status read_pieces(FILE *f, parallel_parse *work, size_t threads, size_t split, uint64_t left,
                               int *error, progress_stage *progress)
{
	uint64_t read = 0;
	size_t capacity = chunk_size;
	char *buffer = work->take_buffer(capacity);
	if (buffer == nullptr)
		return sparse_text_no_memory;
	size_t have = 0;         // bytes in the buffer, from the last cut on
	bool in_line = false;    // the buffer begins inside a line
	bool added = false;
	for (;;)
	{
		if (work->stopped())
		{
			// The text fails in what has been read: no need to read on.
			work->give_back(buffer, capacity);
			return sparse_text_ok;
		}
		if (have == capacity && !grow_buffer(&buffer, &capacity))
		{
			work->give_back(buffer, capacity);
			return sparse_text_no_memory;
		}
		const size_t want = left < capacity - have ? size_t(left) : capacity - have;
		size_t got = want > 0 ? fread(buffer + have, 1, want, f) : 0;
		left -= got;
		progress->update(read += got);
		if (got < want && ferror(f))
		{
			*error = errno;
			work->give_back(buffer, capacity);
			return sparse_text_io_failed;
		}
		const size_t end = have + got;
		size_t cut = end;  // at the end of the text, the end
		if (got > 0)
		{
			const char *at = last_cut(buffer, buffer + end);
			if (at == nullptr)
			{
				have = end;
				continue;
			}
			cut = size_t(at - buffer);
		}
		size_t k = cut / split;
		if (k * split < cut)
			++k;
		if (k > threads)
			k = threads;
		if (k == 0)
			k = 1;
		if (got == 0)
		{
			// An empty part only for an empty file, which has a result too.
			if (end == 0 && added)
			{
				work->give_back(buffer, capacity);
				return sparse_text_ok;
			}
			return work->add(buffer, buffer + end, k, in_line, false, buffer, capacity, true)
			               ? sparse_text_ok
			               : sparse_text_no_memory;
		}
		const bool line_goes_on = !cut_ends_line(buffer + cut);
		char *next = work->take_buffer(capacity);
		if (next != nullptr)
			memcpy(next, buffer + cut, end - cut);
		if (!work->add(buffer, buffer + cut, k, in_line, line_goes_on, buffer, capacity, false))
		{
			work->give_back(next, capacity);
			return sparse_text_no_memory;
		}
		if (next == nullptr)
			return work->stopped() ? sparse_text_ok : sparse_text_no_memory;
		added = true;
		in_line = line_goes_on;
		buffer = next;
		have = end - cut;
	}
}

// Reads the open file in pieces parsed on n threads into *result, at most
// `left` bytes of it.
sparse_text_status read_in_pieces(FILE *f, const char *path, parse_result *result, char *message,
                                  size_t message_size, size_t n, unsigned threads, bool known, uint64_t size,
                                  uint64_t left = UINT64_MAX)
{
	// A few more piece buffers than threads, enough for the threads to find
	// work while the file is read, but no more than text_in_flight.
	size_t buffers = n + 2;
	if (buffers > text_in_flight / chunk_size)
		buffers = text_in_flight / chunk_size;
	if (buffers < 3)
		buffers = 3;
	// Parts of about a quarter of a thread's share, so that threads done
	// early find more to do and the last parts end soon after the reading,
	// and small enough for two parts per thread in the buffers out; but
	// none below min_part_size unless asked for.  Pieces of a file of
	// unknown size are cut for the buffers alone.
	uint64_t split = chunk_size * buffers / (2 * n);
	if (known && size / (4 * n) < split)
		split = size / (4 * n);
	if (threads == 0 && split < min_part_size)
		split = min_part_size;
	if (split == 0)
		split = 1;
	parallel_parse work(n, sparse_text_max_count, buffers, result);
	const uint64_t length = left < size ? left : size;
	progress_stage progress({"Reading", path, known ? length : 0, nullptr, length});
	int error = 0;
	sparse_text_status input = read_pieces(f, &work, n, size_t(split), left, &error, &progress);
	const sparse_text_status status = work.finish(input, error, path, message, message_size);
	if (status == sparse_text_ok)
		progress.update(length);
	return status;
}

FILE *open_text_file(const char *path, char *message, size_t message_size)
{
	clear_message(message, message_size);
	FILE *f = fopen(path, "rb");
	if (f == nullptr)
		set_message(message, message_size, "Error: cannot open %s: %s", path, strerror(errno));
	return f;
}

// Reads the file into *result or, without one, into *data (the column
// arrays: on one thread the calling thread reads alone).
sparse_text_status read_text_file(const char *path, sparse_text_data *data, parse_result *result,
                                  char *message, size_t message_size, unsigned threads)
{
	if (result == nullptr)
		init_sparse_text_data(data);
	FILE *f = open_text_file(path, message, message_size);
	if (f == nullptr)
		return sparse_text_open_failed;
	uint64_t size = 0;
	const bool known = file_size(f, &size);
	const size_t n = parse_threads(size, threads, known);
	sparse_text_status s;
	if (result == nullptr && n == 1)
		s = read_alone(f, path, data, message, message_size);
	else
	{
		column_result columns(data);
		s = read_in_pieces(f, path, result ? result : &columns, message, message_size, n, threads, known, size);
	}
	fclose(f);  // read only: nothing to lose at close
	return s;
}

}  // namespace

sparse_text_status read_sparse_text(const char *path, sparse_text_data *data,
                                    char *message, size_t message_size) noexcept
{
	return read_text_file(path, data, nullptr, message, message_size, 0);
}

sparse_text_status read_sparse_text(const char *path, sparse_text_data *data,
                                    char *message, size_t message_size, unsigned threads) noexcept
{
	return read_text_file(path, data, nullptr, message, message_size, threads);
}

sparse_text_status parse_sparse_text(const char *text, size_t length, const char *name,
                                     sparse_text_data *data,
                                     char *message, size_t message_size) noexcept
{
	return parse_sparse_text(text, length, name, data, message, message_size, 0, sparse_text_max_count);
}

sparse_text_status parse_sparse_text(const char *text, size_t length, const char *name,
                                     sparse_text_data *data, char *message, size_t message_size,
                                     unsigned threads, int64_t max_count) noexcept
{
	init_sparse_text_data(data);
	clear_message(message, message_size);
	if (max_count < 0 || max_count > sparse_text_max_count)
		max_count = sparse_text_max_count;
	return parse_text(text, length, name, data, message, message_size, threads, max_count);
}

sparse_text_status read_sparse_text(const char *path, quelb_io::parse_result *result, char *message,
                                    size_t message_size, unsigned threads) noexcept
{
	return read_text_file(path, nullptr, result, message, message_size, threads);
}

sparse_text_status parse_sparse_text(const char *text, size_t length, const char *name,
                                     quelb_io::parse_result *result, char *message, size_t message_size,
                                     unsigned threads, int64_t max_count) noexcept
{
	clear_message(message, message_size);
	if (max_count < 0 || max_count > sparse_text_max_count)
		max_count = sparse_text_max_count;
	return parse_parts(text, length, name, result, message, message_size, text_parts(length, threads),
	                   max_count);
}

sparse_text_status read_sparse_text_range(const char *path, uint64_t begin, uint64_t end,
                                          quelb_io::parse_result *result, char *message, size_t message_size,
                                          unsigned threads) noexcept
{
	FILE *f = open_text_file(path, message, message_size);
	if (f == nullptr)
		return sparse_text_open_failed;
	const uint64_t length = end > begin ? end - begin : 0;
	sparse_text_status s;
#ifdef _WIN32
	const bool placed = _fseeki64(f, int64_t(begin), SEEK_SET) == 0;
#else
	const bool placed = fseeko(f, off_t(begin), SEEK_SET) == 0;
#endif
	if (!placed)
		s = report(path, 0, sparse_text_io_failed, strerror(errno), message, message_size);
	else
		s = read_in_pieces(f, path, result, message, message_size, parse_threads(length, threads), threads, true,
		                   length, length);
	fclose(f);
	return s;
}
