// Reader and writer of the sparse text format (see sparse_text.h).
//
// The reader takes the file in large pieces of whole lines, cuts them at
// line ends into parts and parses the parts in parallel while it reads on,
// each part into arrays of its own, with a hand-written scanner: indices by
// hand, numbers with std::from_chars, which is correctly rounded (the same
// double as strtod) and ignores the locale.  A part's arrays are reserved
// from its size and grown geometrically, checked once per line, never per
// entry.  The parts are checked in text order, as one pass over the whole
// text would go (the first failure in the text wins; the instance and entry
// counts and the line numbers are only known there), and at the end copied
// into one exactly sized block per array.  A text in memory is cut into one
// part per thread at once.  With a single thread (small inputs) the calling
// thread reads and parses in one pass, straight out of one buffer.
#include "sparse_text.h"

#include "number_parse.h"
#include "text_message.h"
#include "thread_count.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

using quelb_io::clear_message;
using quelb_io::is_digit;
using quelb_io::number_ok;
using quelb_io::number_out_of_range;
using quelb_io::number_result;
using quelb_io::quoted;
using quelb_io::report;
using quelb_io::scan_number;
using quelb_io::set_message;

const size_t chunk_size = size_t(4) << 20;
// Most threads, and most parts a piece of text is cut into.
const unsigned max_parts = 1024;

inline bool is_separator(char c)
{
	return c == ' ' || c == '\t';
}

// Allocates count elements; null when the byte count does not fit a size_t.
template <class T>
T *allocate(int64_t count)
{
	if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T))
		return nullptr;
	return static_cast<T *>(malloc(size_t(count) * sizeof(T)));
}

template <class T>
bool reallocate(T **array, int64_t count)
{
	if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T))
		return false;
	void *p = realloc(*array, size_t(count) * sizeof(T));
	if (p == nullptr)
		return false;
	*array = static_cast<T *>(p);
	return true;
}

// Whether the line [p, e) (without its '\n') holds only spaces, tabs and a
// final '\r'.
inline bool is_blank(const char *p, const char *e)
{
	if (e > p && e[-1] == '\r')
		--e;
	while (p < e && is_separator(*p))
		++p;
	return p == e;
}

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

// A run of whole lines of the text, parsed on its own into arrays of its
// own: its instances are columns 0..m-1 with column starts counted from 0,
// its lines are numbered from 1.  It knows nothing of the parts before it:
// the limits on the instance and entry counts, and the line numbers in the
// whole text, are applied when the parts are checked in order.  A part that
// is the whole text applies the limits itself, as it goes.  Owns its arrays
// until they are copied out, and the buffer holding its text if it is the
// last part of a piece read from a file.
class part
{
public:
	const char *text_begin = nullptr, *text_end = nullptr;
	bool whole = false;       // the text is all there is
	char *buffer = nullptr;   // owned, or null
	size_t buffer_size = 0;
	bool parsed = false;      // set under the mutex of the parse
	sparse_text_data data;
	int64_t lines = 0;                           // lines seen so far
	sparse_text_status status = sparse_text_ok;  // of the first failure
	int64_t error_line = 0;                      // its line, 0 if not in a line
	char reason[256];                            // what follows "line N: "
	// Where its columns and entries go in the whole result.
	int64_t first_column = 0, first_entry = 0;

	part()
	{
		init_sparse_text_data(&data);
		reason[0] = '\0';
	}

	~part()
	{
		free_sparse_text_data(&data);
		free(buffer);
	}

	part(const part &) = delete;
	part &operator=(const part &) = delete;

	// Parses the part's text, part `index` of the whole; on a failure or
	// a count passing the limit, marks it stopped.
	void parse(size_t index, int64_t max_count, first_stop *stop)
	{
		if (stop->before(index))
			return;
		if (!start(uint64_t(text_end - text_begin)))
		{
			fail_memory();
			stop->set(index);
			return;
		}
		if (!parse_lines(text_begin, text_end, max_count, index, stop))
			stop->set(index);
	}

	// First allocation, sized from the text's byte count: most entries take
	// six bytes or more, most instances far more than 32.  Where so much
	// cannot be had at once, start small and grow.
	bool start(uint64_t bytes)
	{
		uint64_t m = bytes / 32 + 16, nnz = bytes / 6 + 16;
		if (m > uint64_t(sparse_text_max_count))
			m = sparse_text_max_count;
		if (nnz > uint64_t(sparse_text_max_count))
			nnz = sparse_text_max_count;
		if ((!grow_instances(int64_t(m)) && !grow_instances(16))
		    || (!grow_entries(int64_t(nnz)) && !grow_entries(16)))
			return false;
		data.jc[0] = 0;
		return true;
	}

	// Parses the lines in [b, e) after those parsed before: every line ends
	// with '\n' except perhaps the last one, which is complete too.  False
	// at the first failure and, in a part of a larger text, once a count
	// passes max_count (the whole text then passes it too).  Gives up, with
	// true, once a part before part `index` has stopped (if `stop` is
	// given).
	bool parse_lines(const char *b, const char *e, int64_t max_count, size_t index, const first_stop *stop)
	{
		while (b < e)
		{
			if (stop != nullptr && stop->before(index))
				return true;
			const char *eol = static_cast<const char *>(memchr(b, '\n', size_t(e - b)));
			if (eol == nullptr)
				eol = e;
			++lines;
			if (!parse_line(b, eol, max_count))
				return false;
			if (data.m > max_count || data.nnz > max_count)
				return false;
			b = eol + 1;
		}
		return true;
	}

	bool fail_memory()
	{
		return fail(sparse_text_no_memory, "out of memory");
	}

	// The line of column c (the c-th non-blank line from 0), from the text.
	int64_t line_of_column(int64_t c) const
	{
		int64_t line = 0, column = -1;
		for (const char *b = text_begin; b < text_end;)
		{
			const char *eol = static_cast<const char *>(memchr(b, '\n', size_t(text_end - b)));
			if (eol == nullptr)
				eol = text_end;
			++line;
			if (!is_blank(b, eol) && ++column == c)
				break;
			b = eol + 1;
		}
		return line;
	}

	// For a part that is the whole text: its failure, or its arrays.
	sparse_text_status result(const char *name, sparse_text_data *out, char *message, size_t message_size)
	{
		if (status != sparse_text_ok)
			return report(name, error_line, status, reason, message, message_size);
		hand_over(out);
		return sparse_text_ok;
	}

	// Trims the arrays to their sizes and hands them over.
	void hand_over(sparse_text_data *out)
	{
		reallocate(&data.labels, data.m > 0 ? data.m : 1);  // on failure the
		reallocate(&data.jc, data.m + 1);                   // larger block
		reallocate(&data.ir, data.nnz > 0 ? data.nnz : 1);  // stays valid
		reallocate(&data.pr, data.nnz > 0 ? data.nnz : 1);
		*out = data;
		init_sparse_text_data(&data);
	}

	// Copies the part into its place in `all` and frees its arrays.
	void copy_into(sparse_text_data *all)
	{
		memcpy(all->labels + first_column, data.labels, size_t(data.m) * sizeof(double));
		int64_t *jc = all->jc + first_column + 1;
		for (int64_t c = 0; c < data.m; ++c)
			jc[c] = first_entry + data.jc[c + 1];
		memcpy(all->ir + first_entry, data.ir, size_t(data.nnz) * sizeof(int64_t));
		memcpy(all->pr + first_entry, data.pr, size_t(data.nnz) * sizeof(double));
		free_sparse_text_data(&data);
	}

private:
	bool parse_line(const char *p, const char *e, int64_t max_count)
	{
		if (e > p && e[-1] == '\r')
			--e;
		while (p < e && is_separator(*p))
			++p;
		if (p == e)
			return true;  // blank line

		if (whole && data.m == max_count)
			return fail(sparse_text_too_large, "more than %lld instances", static_cast<long long>(max_count));

		// Each entry takes at least four bytes ("1:1" and a separator), the
		// label and its separator two.
		int64_t most_entries = int64_t((e - p) / 4) + 1;
		if (data.m + 2 > capacity_m_ && !grow_instances(data.m + 2))
			return fail_memory();
		if (data.nnz + most_entries > capacity_nnz_ && !grow_entries(data.nnz + most_entries))
			return fail_memory();

		// The label.
		const char *t = p;
		double label;
		const char *end;
		if (scan_number(p, e, &end, &label) != number_ok || (end < e && !is_separator(*end)))
			return fail_label(t, e);
		p = end;

		// The entries, written straight into the arrays.
		int64_t *ir = data.ir;
		double *pr = data.pr;
		int64_t k = data.nnz;
		int64_t last = 0;  // previous index on this line
		for (;;)
		{
			while (p < e && is_separator(*p))
				++p;
			if (p == e)
				break;
			t = p;
			uint64_t index = 0;
			while (p < e && is_digit(*p))
			{
				// Saturates well above the limit, so leading zeros still work.
				if (index < (uint64_t(1) << 40))
					index = index * 10 + uint64_t(*p - '0');
				++p;
			}
			if (p == t || p == e || *p != ':' || index == 0
			    || index > uint64_t(sparse_text_max_count) || int64_t(index) <= last)
				return fail_entry(t, e, last);
			++p;
			double value;
			if (scan_number(p, e, &end, &value) != number_ok || end == p
			    || (end < e && !is_separator(*end)))
				return fail_entry(t, e, last);
			p = end;
			last = int64_t(index);
			ir[k] = last - 1;
			pr[k] = value;
			++k;
		}
		if (whole && k > max_count)
			return fail(sparse_text_too_large, "more than %lld stored entries", static_cast<long long>(max_count));
		data.nnz = k;
		data.labels[data.m] = label;
		data.jc[++data.m] = k;
		if (last > data.d)
			data.d = last;
		return true;
	}

	// Explains why the label token starting at t was refused.
	bool fail_label(const char *t, const char *e)
	{
		const char *te = t;
		while (te < e && !is_separator(*te))
			++te;
		if (memchr(t, ':', size_t(te - t)) != nullptr)
			return fail(sparse_text_malformed, "no label");
		double v;
		const char *end;
		number_result r = scan_number(t, te, &end, &v);
		quoted q(t, te);
		if (r == number_out_of_range && end == te)
			return fail(sparse_text_malformed, "label '%s' is out of range", q.text);
		return fail(sparse_text_malformed, "label '%s' is not a number", q.text);
	}

	// Explains why the entry token starting at t was refused; `last` is the
	// previous index on the line (0 for the first entry).
	bool fail_entry(const char *t, const char *e, int64_t last)
	{
		const char *te = t;
		while (te < e && !is_separator(*te))
			++te;
		quoted q(t, te);
		const char *colon = static_cast<const char *>(memchr(t, ':', size_t(te - t)));
		if (colon == nullptr)
			return fail(sparse_text_malformed, "missing ':' in '%s'", q.text);
		if (colon == t)
			return fail(sparse_text_malformed, "missing index in '%s'", q.text);

		const char *digits = *t == '-' ? t + 1 : t;
		bool integer = digits < colon;
		uint64_t index = 0;
		for (const char *p = digits; p < colon; ++p)
		{
			if (!is_digit(*p))
			{
				integer = false;
				break;
			}
			if (index < (uint64_t(1) << 40))
				index = index * 10 + uint64_t(*p - '0');
		}
		quoted index_text(t, colon);
		if (!integer)
			return fail(sparse_text_malformed, "index '%s' is not an integer", index_text.text);
		if (digits != t || index == 0)
			return fail(sparse_text_malformed, "index %s is not positive", index_text.text);
		if (index > uint64_t(sparse_text_max_count))
			return fail(sparse_text_too_large, "index %s exceeds %lld", index_text.text,
			            static_cast<long long>(sparse_text_max_count));
		if (int64_t(index) <= last)
			return fail(sparse_text_malformed, "indices not ascending (index %lld after %lld)",
			            static_cast<long long>(index), static_cast<long long>(last));

		const char *v = colon + 1;
		if (v == te)
			return fail(sparse_text_malformed, "empty value in '%s'", q.text);
		double value;
		const char *end;
		number_result r = scan_number(v, te, &end, &value);
		quoted value_text(v, te);
		if (r == number_out_of_range && end == te)
			return fail(sparse_text_malformed, "value '%s' is out of range", value_text.text);
		return fail(sparse_text_malformed, "value '%s' is not a number", value_text.text);
	}

	// Records the failure on the current line (none before the first);
	// returns false for the callers to pass on.
	bool fail(sparse_text_status s, const char *format, ...)
	{
		va_list args;
		va_start(args, format);
		vsnprintf(reason, sizeof reason, format, args);
		va_end(args);
		status = s;
		error_line = lines;
		return false;
	}

	static int64_t grown(int64_t capacity, int64_t needed)
	{
		int64_t c = capacity + capacity / 2;
		return c > needed ? c : needed;
	}

	// Room for `needed` labels (and needed + 1 column starts).
	bool grow_instances(int64_t needed)
	{
		int64_t c = grown(capacity_m_, needed);
		if (!reallocate(&data.labels, c) || !reallocate(&data.jc, c + 1))
			return false;
		capacity_m_ = c;
		return true;
	}

	bool grow_entries(int64_t needed)
	{
		int64_t c = grown(capacity_nnz_, needed);
		if (!reallocate(&data.ir, c) || !reallocate(&data.pr, c))
			return false;
		capacity_nnz_ = c;
		return true;
	}

	int64_t capacity_m_ = 0, capacity_nnz_ = 0;
};

// The parts of one parse and the threads working on them.  The calling
// thread adds the parts in text order: a text in memory cut up at once, or
// a file piece by piece as it is read.  Worker threads, started as parts
// arrive, take the parts in order of index and parse each into its own
// arrays; the calling thread helps whenever it would otherwise wait.  A
// parsed part is checked as soon as every part before it has been: the
// parts are checked in text order, as one pass over the whole text would
// go, so the first failure in the text is the one reported, and once a
// part has failed the parts after it give up and reading stops.  The
// buffer of a piece is reused once all its parts are checked.  At the end
// the parts are copied, in parallel too, into one exactly sized block per
// array.
//
// The mutex guards everything below it but the parts' contents, which only
// the thread working on a part touches until it is marked parsed.
class parallel_parse
{
public:
	// `threads` counts the calling thread; at most `max_buffers` piece
	// buffers are out at a time (taken and not yet reused).
	parallel_parse(size_t threads, int64_t max_count, size_t max_buffers)
		: max_count_(max_count), max_buffers_(max_buffers)
	{
		if (threads > 1)
		{
			threads_.reset(new (std::nothrow) std::thread[threads - 1]);
			if (threads_)
				max_workers_ = threads - 1;
		}
		if (max_buffers_ > 0)
		{
			spare_.reset(new (std::nothrow) buffer[max_buffers_]);
			if (!spare_)
				max_buffers_ = 0;
		}
	}

	~parallel_parse()
	{
		{
			std::lock_guard<std::mutex> lock(mutex_);
			exit_ = true;
		}
		changed_.notify_all();
		for (size_t i = 0; i < started_; ++i)
			threads_[i].join();
		for (size_t i = 0; i < count_; ++i)
			delete parts_[i];
		free(parts_);
		for (size_t i = 0; i < spare_count_; ++i)
			free(spare_[i].bytes);
		free_sparse_text_data(&all_);
	}

	parallel_parse(const parallel_parse &) = delete;
	parallel_parse &operator=(const parallel_parse &) = delete;

	// Adds the whole lines [b, e) cut into k parts of about equal size at
	// line ends (fewer where long lines leave some empty).  `owned`, if not
	// null, is the buffer holding them, taken from take_buffer: the last
	// of the parts owns it from now on, whatever happens.  `last` says no
	// more will come: the calling thread is about to help, so one part
	// less needs a thread.  False when out of memory.
	bool add(const char *b, const char *e, size_t k, char *owned, size_t owned_size, bool last)
	{
		const size_t length = size_t(e - b);
		if (k > max_parts)
			k = max_parts;
		part *added[max_parts];
		size_t n = 0;
		bool ok = true;
		for (size_t i = 1, from = 0; i <= k && (from < length || n == 0); ++i)
		{
			size_t to = length;
			if (i < k)
			{
				size_t share = length / k * i + length % k * i / k;
				size_t s = share > from ? share - 1 : from;
				const char *eol = s < length ? static_cast<const char *>(memchr(b + s, '\n', length - s)) : nullptr;
				if (eol != nullptr)
					to = size_t(eol - b) + 1;
			}
			part *p = new (std::nothrow) part;
			if (p == nullptr)
			{
				ok = false;
				break;
			}
			p->text_begin = b + from;
			p->text_end = b + to;
			added[n++] = p;
			from = to;
		}
		std::unique_lock<std::mutex> lock(mutex_);
		if (ok && count_ + n > capacity_)
		{
			size_t c = capacity_ + capacity_ / 2 + 16;
			if (c < count_ + n)
				c = count_ + n;
			void *grown = realloc(parts_, c * sizeof(part *));
			if (grown != nullptr)
			{
				parts_ = static_cast<part **>(grown);
				capacity_ = c;
			}
			else
				ok = false;
		}
		if (!ok)
		{
			lock.unlock();
			for (size_t i = 0; i < n; ++i)
				delete added[i];
			give_back(owned, owned_size);
			return false;
		}
		added[n - 1]->buffer = owned;
		added[n - 1]->buffer_size = owned_size;
		for (size_t i = 0; i < n; ++i)
			parts_[count_++] = added[i];
		// A worker for each part waiting, as far as there are workers.
		size_t wanted = count_ - next_ - (last && count_ > next_ ? 1 : 0);
		lock.unlock();
		changed_.notify_all();
		while (started_ < max_workers_ && wanted > 0)
		{
			try
			{
				threads_[started_] = std::thread([this] { work(); });
			}
			catch (...)
			{
				max_workers_ = started_;  // the threads there are will do
				break;
			}
			++started_;
			--wanted;
		}
		return true;
	}

	// A piece buffer of at least `size` bytes: one given back, or a new one
	// while fewer than max_buffers are out, else the next one given back
	// (helping meanwhile).  Null when out of memory, or when a part has
	// stopped (no need to read on).
	char *take_buffer(size_t size)
	{
		if (max_buffers_ == 0)
			return nullptr;
		std::unique_lock<std::mutex> lock(mutex_);
		for (;;)
		{
			if (stop_.any())
				return nullptr;
			if (spare_count_ > 0 || out_ < max_buffers_)
				break;
			if (!help(lock))
				changed_.wait(lock);
		}
		++out_;
		buffer b = {nullptr, 0};
		if (spare_count_ > 0)
			b = spare_[--spare_count_];
		lock.unlock();
		if (b.size < size)
		{
			free(b.bytes);
			b.bytes = static_cast<char *>(malloc(size));
			if (b.bytes == nullptr)
			{
				lock.lock();
				--out_;
				return nullptr;
			}
		}
		return b.bytes;
	}

	// Takes back a buffer from take_buffer that is not needed any more.
	void give_back(char *bytes, size_t size)
	{
		if (bytes == nullptr)
			return;
		std::lock_guard<std::mutex> lock(mutex_);
		recycle(bytes, size);
	}

	bool stopped() const
	{
		return stop_.any();
	}

	// Waits for every part (helping), then reports the first failure in the
	// text; without one, the failure of the input, if any (io_failed with
	// its errno, or no_memory); else hands over the result.  Call once,
	// after the last add.
	sparse_text_status finish(sparse_text_status input, int input_error, const char *name,
	                          sparse_text_data *data, char *message, size_t message_size)
	{
		std::unique_lock<std::mutex> lock(mutex_);
		while (parsed_ < count_)
			if (!help(lock))
				changed_.wait(lock);
		// Every part is parsed, so the check went as far as it goes.
		if (failed_)
			return report(name, error_line_, error_status_, error_reason_, message, message_size);
		if (input == sparse_text_io_failed)
		{
			set_message(message, message_size, "Error: %s: read failed: %s", name, strerror(input_error));
			return sparse_text_io_failed;
		}
		if (input != sparse_text_ok || count_ == 0)
			return report(name, lines_, sparse_text_no_memory, "out of memory", message, message_size);
		if (count_ == 1)
		{
			parts_[0]->hand_over(data);
			return sparse_text_ok;
		}
		all_.m = columns_;
		all_.nnz = entries_;
		all_.d = rows_;
		all_.labels = allocate<double>(all_.m > 0 ? all_.m : 1);
		all_.jc = allocate<int64_t>(all_.m + 1);
		all_.ir = allocate<int64_t>(all_.nnz > 0 ? all_.nnz : 1);
		all_.pr = allocate<double>(all_.nnz > 0 ? all_.nnz : 1);
		if (all_.labels == nullptr || all_.jc == nullptr || all_.ir == nullptr || all_.pr == nullptr)
		{
			free_sparse_text_data(&all_);
			return report(name, 0, sparse_text_no_memory, "out of memory", message, message_size);
		}
		all_.jc[0] = 0;
		// The piece buffers are not needed any more.
		for (size_t i = 0; i < spare_count_; ++i)
			free(spare_[i].bytes);
		spare_count_ = 0;
		copying_ = true;
		lock.unlock();
		changed_.notify_all();
		lock.lock();
		while (copied_ < count_)
			if (!help(lock))
				changed_.wait(lock);
		*data = all_;
		init_sparse_text_data(&all_);
		return sparse_text_ok;
	}

private:
	struct buffer
	{
		char *bytes;
		size_t size;
	};

	void work()
	{
		std::unique_lock<std::mutex> lock(mutex_);
		while (!exit_)
			if (!help(lock))
				changed_.wait(lock);
	}

	// Does one task, parsing the next part or copying one out, with the
	// mutex released meanwhile; false when there is none.
	bool help(std::unique_lock<std::mutex> &lock)
	{
		if (exit_)
			return false;
		if (next_ < count_)
		{
			size_t i = next_++;
			part *p = parts_[i];
			lock.unlock();
			p->parse(i, max_count_, &stop_);
			lock.lock();
			p->parsed = true;
			++parsed_;
			check_parsed();
			lock.unlock();
			changed_.notify_all();
			lock.lock();
			return true;
		}
		if (copying_ && next_copy_ < count_)
		{
			part *p = parts_[next_copy_++];
			lock.unlock();
			p->copy_into(&all_);
			lock.lock();
			if (++copied_ == count_)
			{
				lock.unlock();
				changed_.notify_all();
				lock.lock();
			}
			return true;
		}
		return false;
	}

	void recycle(char *bytes, size_t size)
	{
		--out_;
		if (spare_count_ < max_buffers_)
			spare_[spare_count_++] = buffer{bytes, size};
		else
			free(bytes);
	}

	// Checks the parsed parts that follow the checked ones, in text order.
	void check_parsed()
	{
		while (!failed_ && checked_ < count_ && parts_[checked_]->parsed)
		{
			part &p = *parts_[checked_];
			if (!check(p))
			{
				failed_ = true;
				stop_.set(checked_);
				return;
			}
			if (p.buffer != nullptr)
			{
				recycle(p.buffer, p.buffer_size);
				p.buffer = nullptr;
			}
			++checked_;
		}
	}

	// Checks the next part in text order as one pass over the whole text
	// would: the instance count on reaching a non-blank line, the part's
	// own failure, the entry count after each line.  False, with the
	// failure recorded, where the text fails.
	bool check(part &p)
	{
		// The first column at which a count passes the limit, if any.
		int64_t at = p.data.m;
		bool instances = false;
		if (columns_ + p.data.m > max_count_)
		{
			at = max_count_ - columns_;
			instances = true;
		}
		if (entries_ + p.data.nnz > max_count_)
		{
			const int64_t *starts = p.data.jc + 1;
			int64_t c = std::upper_bound(starts, starts + p.data.m, max_count_ - entries_) - starts;
			if (c < at)
			{
				at = c;
				instances = false;
			}
		}
		// A part fails on a non-blank line; the instance check there comes
		// first.
		if (at == p.data.m && p.status != sparse_text_ok && p.error_line > 0
		    && columns_ + p.data.m == max_count_)
			instances = true;
		else if (at == p.data.m && p.status != sparse_text_ok)
		{
			fail(p.status, p.error_line > 0 ? lines_ + p.error_line : 0, "%s", p.reason);
			return false;
		}
		if (at < p.data.m || instances)
		{
			int64_t line = at < p.data.m ? p.line_of_column(at) : p.error_line;
			fail(sparse_text_too_large, lines_ + line,
			     instances ? "more than %lld instances" : "more than %lld stored entries",
			     static_cast<long long>(max_count_));
			return false;
		}
		// Every part before one that gave up has been parsed to its end; a
		// part that gave up has failed or passed a limit, caught above.
		p.first_column = columns_;
		p.first_entry = entries_;
		columns_ += p.data.m;
		entries_ += p.data.nnz;
		lines_ += p.lines;
		if (p.data.d > rows_)
			rows_ = p.data.d;
		return true;
	}

	void fail(sparse_text_status status, int64_t line, const char *format, ...)
	{
		va_list args;
		va_start(args, format);
		vsnprintf(error_reason_, sizeof error_reason_, format, args);
		va_end(args);
		error_status_ = status;
		error_line_ = line;
	}

	const int64_t max_count_;
	size_t max_buffers_;
	size_t max_workers_ = 0;
	std::unique_ptr<std::thread[]> threads_;
	size_t started_ = 0;  // touched by the calling thread only
	first_stop stop_;

	std::mutex mutex_;
	std::condition_variable changed_;
	part **parts_ = nullptr;
	size_t count_ = 0, capacity_ = 0;
	size_t next_ = 0;     // the next part to parse
	size_t parsed_ = 0;   // parts parsed (or given up)
	size_t checked_ = 0;  // parts checked, all before the first unchecked
	// What the checked parts add up to.
	int64_t columns_ = 0, entries_ = 0, lines_ = 0, rows_ = 0;
	bool failed_ = false;
	sparse_text_status error_status_ = sparse_text_ok;
	int64_t error_line_ = 0;
	char error_reason_[256];
	// Piece buffers given back, and how many are out.
	std::unique_ptr<buffer[]> spare_;
	size_t spare_count_ = 0, out_ = 0;
	// The copy into the result.
	bool copying_ = false;
	size_t next_copy_ = 0, copied_ = 0;
	sparse_text_data all_ = {0, 0, 0, nullptr, nullptr, nullptr, nullptr};
	bool exit_ = false;
};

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

// Parses the text in `threads` parts (0: the default choice) with the
// instance and entry counts limited to max_count.
sparse_text_status parse_text(const char *text, size_t length, const char *name, sparse_text_data *data,
                              char *message, size_t message_size, unsigned threads, int64_t max_count)
{
	size_t n = parse_threads(length, threads);
	if (n > length)
		n = length > 0 ? length : 1;
	if (n == 1)
	{
		part whole;
		whole.whole = true;
		whole.text_begin = text;
		whole.text_end = text + length;
		first_stop none;
		whole.parse(0, max_count, &none);
		return whole.result(name, data, message, message_size);
	}
	parallel_parse work(n, max_count, 0);
	if (!work.add(text, text + length, n, nullptr, 0, true))
		return report(name, 0, sparse_text_no_memory, "out of memory", message, message_size);
	return work.finish(sparse_text_ok, 0, name, data, message, message_size);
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

// Reads and parses the file in the calling thread alone, through one
// chunk_size buffer: whole lines are parsed straight out of the buffer and
// the unfinished last line moves to its start.  A line that fills the
// whole buffer makes it grow, so any line length works.
sparse_text_status read_alone(FILE *f, const char *path, uint64_t size, sparse_text_data *data,
                              char *message, size_t message_size)
{
	part whole;
	whole.whole = true;
	size_t capacity = chunk_size;
	char *buffer = nullptr;
	if (!whole.start(size) || (buffer = static_cast<char *>(malloc(capacity))) == nullptr)
		whole.fail_memory();
	size_t have = 0;  // bytes in the buffer: the start of a line not yet parsed
	while (whole.status == sparse_text_ok)
	{
		if (have == capacity)
		{
			// One line fills the whole buffer: make room for more of it.
			char *bigger = capacity <= SIZE_MAX / 2 ? static_cast<char *>(realloc(buffer, capacity * 2)) : nullptr;
			if (bigger == nullptr)
			{
				whole.fail_memory();
				break;
			}
			buffer = bigger;
			capacity *= 2;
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
			whole.parse_lines(buffer, buffer + have, sparse_text_max_count, 0, nullptr);  // the last line, without '\n'
			break;
		}
		// Only the new bytes can hold a line end: the kept part holds none.
		size_t end = have + got;
		size_t cut = end;
		while (cut > have && buffer[cut - 1] != '\n')
			--cut;
		if (cut == have)
		{
			have = end;
			continue;
		}
		if (!whole.parse_lines(buffer, buffer + cut, sparse_text_max_count, 0, nullptr))
			break;
		memmove(buffer, buffer + cut, end - cut);
		have = end - cut;
	}
	free(buffer);
	return whole.result(path, data, message, message_size);
}

// Reads the file through a chunk_size buffer: the unfinished last line
// moves to a fresh buffer, which is filled up, and the whole lines before
// it go to the parse as one piece.  A line that fills the whole buffer
// makes it grow, so any line length works.  A piece of `split` bytes or
// more is cut into parts of about that size, at most `threads` of them.
// Returns the failure of the input, if any; *error receives the errno of a
// failed read.
sparse_text_status read_pieces(FILE *f, parallel_parse *work, size_t threads, size_t split, int *error)
{
	size_t capacity = chunk_size;
	char *buffer = work->take_buffer(capacity);
	if (buffer == nullptr)
		return sparse_text_no_memory;
	size_t have = 0;  // bytes in the buffer: the start of a line not yet parsed
	bool added = false;
	for (;;)
	{
		if (work->stopped())
		{
			// The text fails in what has been read: no need to read on.
			work->give_back(buffer, capacity);
			return sparse_text_ok;
		}
		if (have == capacity)
		{
			// One line fills the whole buffer: make room for more of it.
			char *bigger = capacity <= SIZE_MAX / 2 ? static_cast<char *>(realloc(buffer, capacity * 2)) : nullptr;
			if (bigger == nullptr)
			{
				work->give_back(buffer, capacity);
				return sparse_text_no_memory;
			}
			buffer = bigger;
			capacity *= 2;
		}
		size_t got = fread(buffer + have, 1, capacity - have, f);
		if (got < capacity - have && ferror(f))
		{
			*error = errno;
			work->give_back(buffer, capacity);
			return sparse_text_io_failed;
		}
		size_t end = have + got, cut = end;
		if (got > 0)
		{
			// Only the new bytes can hold a line end: the kept part holds none.
			while (cut > have && buffer[cut - 1] != '\n')
				--cut;
			if (cut == have)
			{
				have = end;
				continue;
			}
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
			// The last line, without '\n'; an empty part only for an empty
			// file, which has a result too.
			if (end == 0 && added)
			{
				work->give_back(buffer, capacity);
				return sparse_text_ok;
			}
			return work->add(buffer, buffer + end, k, buffer, capacity, true) ? sparse_text_ok
			                                                                  : sparse_text_no_memory;
		}
		char *next = work->take_buffer(capacity);
		if (next != nullptr)
			memcpy(next, buffer + cut, end - cut);
		if (!work->add(buffer, buffer + cut, k, buffer, capacity, false))
		{
			work->give_back(next, capacity);
			return sparse_text_no_memory;
		}
		if (next == nullptr)
			return work->stopped() ? sparse_text_ok : sparse_text_no_memory;
		added = true;
		buffer = next;
		have = end - cut;
	}
}

sparse_text_status read_text_file(const char *path, sparse_text_data *data, char *message,
                                  size_t message_size, unsigned threads)
{
	init_sparse_text_data(data);
	clear_message(message, message_size);
	FILE *f = fopen(path, "rb");
	if (f == nullptr)
	{
		set_message(message, message_size, "Error: cannot open %s: %s", path, strerror(errno));
		return sparse_text_open_failed;
	}
	uint64_t size = 0;
	const bool known = file_size(f, &size);
	const size_t n = parse_threads(size, threads, known);
	if (n == 1)
	{
		sparse_text_status s = read_alone(f, path, size, data, message, message_size);
		fclose(f);  // read only: nothing to lose at close
		return s;
	}
	// Parts of about a quarter of a thread's share, so that threads done
	// early find more to do and the last parts end soon after the reading,
	// but none below min_part_size unless asked for; pieces of a file of
	// unknown size are not cut.
	uint64_t split = known ? size / (4 * n) : chunk_size;
	if (threads == 0 && split < min_part_size)
		split = min_part_size;
	if (split == 0)
		split = 1;
	// A few more piece buffers than threads: enough for the threads to find
	// work while the file is read, few enough to be reused soon (a fresh
	// buffer costs more than the copy into it).
	parallel_parse work(n, sparse_text_max_count, n + 2);
	int error = 0;
	sparse_text_status input = read_pieces(f, &work, n, size_t(split), &error);
	fclose(f);  // read only: nothing to lose at close
	return work.finish(input, error, path, data, message, message_size);
}

}  // namespace

void init_sparse_text_data(sparse_text_data *data) noexcept
{
	data->m = 0;
	data->d = 0;
	data->nnz = 0;
	data->labels = nullptr;
	data->jc = nullptr;
	data->ir = nullptr;
	data->pr = nullptr;
}

void free_sparse_text_data(sparse_text_data *data) noexcept
{
	if (data == nullptr)
		return;
	free(data->labels);
	free(data->jc);
	free(data->ir);
	free(data->pr);
	init_sparse_text_data(data);
}

sparse_text_status read_sparse_text(const char *path, sparse_text_data *data,
                                    char *message, size_t message_size) noexcept
{
	return read_text_file(path, data, message, message_size, 0);
}

sparse_text_status read_sparse_text(const char *path, sparse_text_data *data,
                                    char *message, size_t message_size, unsigned threads) noexcept
{
	return read_text_file(path, data, message, message_size, threads);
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

