#include "parallel_parse.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "text_cut.h"
#include "text_message.h"

namespace quelb_io {

parallel_parse::parallel_parse(size_t threads, int64_t max_count, size_t max_buffers, parse_result *result)
	: max_count_(max_count), max_buffers_(max_buffers), max_workers_(threads > 1 ? threads - 1 : 0),
	  tasks_((int)max_workers_), result_(result)
{
	error_reason_[0] = '\0';
	if (max_buffers_ > 0)
	{
		spare_.reset(new (std::nothrow) buffer[max_buffers_]);
		if (!spare_)
			max_buffers_ = 0;
	}
	// As many spare arrays as parts are parsed at a time.
	spare_arrays_.reset(new (std::nothrow) column_arrays[max_workers_ + 1]);
	if (spare_arrays_)
		max_spare_arrays_ = max_workers_ + 1;
}

parallel_parse::~parallel_parse()
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		exit_ = true;
	}
	changed_.notify_all();
	tasks_.wait();
	for (size_t i = 0; i < count_; ++i)
		delete parts_[i];
	free(parts_);
	for (size_t i = 0; i < spare_count_; ++i)
		free(spare_[i].bytes);
}

bool parallel_parse::add(const char *b, const char *e, size_t k, bool continues_line, bool line_continues,
                         char *owned, size_t owned_size, bool last)
{
	const size_t length = size_t(e - b);
	if (k > max_parts)
		k = max_parts;
	if (k == 0)
		k = 1;
	text_part *added[max_parts];
	size_t n = 0;
	bool ok = true;
	for (size_t i = 1, from = 0; i <= k && (from < length || n == 0); ++i)
	{
		size_t to = length;
		if (i < k)
		{
			// The first cut from just before the share on: a share that
			// follows a '\n' is a cut itself.
			size_t share = length / k * i + length % k * i / k;
			size_t s = share > from ? share - 1 : from;
			to = s < length ? size_t(next_cut(b + s, e) - b) : length;
		}
		text_part *p = new (std::nothrow) text_part;
		if (p == nullptr)
		{
			ok = false;
			break;
		}
		p->text_begin = b + from;
		p->text_end = b + to;
		p->continues_line = from == 0 ? continues_line : !cut_ends_line(b + from);
		p->line_continues = to == length ? line_continues : !cut_ends_line(b + to);
		added[n++] = p;
		from = to;
	}
	std::unique_lock<std::mutex> lock(mutex_);
	if (ok && count_ + n > capacity_)
	{
		size_t c = capacity_ + capacity_ / 2 + 16;
		if (c < count_ + n)
			c = count_ + n;
		void *grown = realloc(parts_, c * sizeof(text_part *));
		if (grown != nullptr)
		{
			parts_ = static_cast<text_part **>(grown);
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
		if (!tasks_.start([this] { work(); }))
		{
			max_workers_ = started_;  // the threads there are will do
			break;
		}
		++started_;
		--wanted;
	}
	return true;
}

char *parallel_parse::take_buffer(size_t size)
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

void parallel_parse::give_back(char *bytes, size_t size)
{
	if (bytes == nullptr)
		return;
	std::lock_guard<std::mutex> lock(mutex_);
	recycle(bytes, size);
}

sparse_text_status parallel_parse::finish(sparse_text_status input, int input_error, const char *name,
                                          char *message, size_t message_size)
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
	while (copied_ < checked_)
		if (!help(lock))
			changed_.wait(lock);
	if (result_failed_)
		return report(name, 0, sparse_text_no_memory, "out of memory", message, message_size);
	if (!result_->complete(columns_, entries_, rows_))
		return report(name, 0, sparse_text_no_memory, "out of memory", message, message_size);
	return sparse_text_ok;
}

void parallel_parse::work()
{
	std::unique_lock<std::mutex> lock(mutex_);
	while (!exit_)
		if (!help(lock))
			changed_.wait(lock);
}

// Does one task, with the mutex released meanwhile: a copy first (it frees
// memory), the growth of the result where a copy waits for it, else the
// next part to parse.  False when there is none.
bool parallel_parse::help(std::unique_lock<std::mutex> &lock)
{
	if (exit_)
		return false;
	if (next_copy_ < checked_ && !growing_)
	{
		if (result_failed_ || (next_copy_ == 0 && result_->takes_first()) || fits(*parts_[next_copy_]))
			return copy_next(lock);
		if (copying_ == 0)
			return grow_result(lock);
	}
	if (next_ < count_)
		return parse_next(lock);
	return false;
}

bool parallel_parse::parse_next(std::unique_lock<std::mutex> &lock)
{
	size_t i = next_++;
	text_part *p = parts_[i];
	if (spare_arrays_count_ > 0)
		p->arrays.take(&spare_arrays_[--spare_arrays_count_]);
	lock.unlock();
	p->parse(i, max_count_, &stop_);
	lock.lock();
	p->parsed = true;
	++parsed_;
	check_parsed();
	notify(lock);
	return true;
}

bool parallel_parse::copy_next(std::unique_lock<std::mutex> &lock)
{
	const bool first = next_copy_ == 0;
	text_part *p = parts_[next_copy_++];
	if (result_failed_)
	{
		// Nothing to copy into: the part is only released.
	}
	else if (first && result_->takes_first())
	{
		// Every copy follows the first part, which becomes the start of the
		// result as it is, with its room.
		result_->take_first(p);
	}
	else
	{
		++copying_;
		lock.unlock();
		result_->copy(*p);
		lock.lock();
		--copying_;
	}
	release(p);
	++copied_;
	notify(lock);
	return true;
}

// Makes room in the result for every part checked so far.
bool parallel_parse::grow_result(std::unique_lock<std::mutex> &lock)
{
	growing_ = true;
	const int64_t m = columns_, nnz = entries_;
	lock.unlock();
	const bool ok = result_->reserve(m, nnz);
	lock.lock();
	growing_ = false;
	if (!ok)
	{
		result_failed_ = true;
		stop_.set(checked_);
	}
	notify(lock);
	return true;
}

bool parallel_parse::fits(const text_part &p) const
{
	return result_->holds(p.first_column + p.arrays.data.m, p.first_entry + p.arrays.data.nnz);
}

void parallel_parse::notify(std::unique_lock<std::mutex> &lock)
{
	lock.unlock();
	changed_.notify_all();
	lock.lock();
}

void parallel_parse::recycle(char *bytes, size_t size)
{
	--out_;
	if (spare_count_ < max_buffers_)
		spare_[spare_count_++] = buffer{bytes, size};
	else
		free(bytes);
}

// A part that is copied: its arrays and its piece buffer go to the parts
// to come.
void parallel_parse::release(text_part *p)
{
	if (spare_arrays_count_ < max_spare_arrays_)
		spare_arrays_[spare_arrays_count_++].take(&p->arrays);
	else
		p->arrays.release();
	if (p->buffer != nullptr)
	{
		recycle(p->buffer, p->buffer_size);
		p->buffer = nullptr;
	}
}

// Checks the parsed parts that follow the checked ones, in text order.
void parallel_parse::check_parsed()
{
	while (!failed_ && !result_failed_ && checked_ < count_ && parts_[checked_]->parsed)
	{
		if (!check(*parts_[checked_]))
		{
			failed_ = true;
			stop_.set(checked_);
			return;
		}
		++checked_;
	}
}

// Checks the head of a part that begins inside a line, the rest of the
// line open at the end of the checked parts: its first index against the
// last one before it, its own failure, the entry count at the line's end.
bool parallel_parse::check_head(text_part &p)
{
	const sparse_text_data &d = p.arrays.data;
	if (p.first_index > 0 && p.first_index <= open_last_)
	{
		fail(sparse_text_malformed, lines_, "indices not ascending (index %lld after %lld)",
		     static_cast<long long>(p.first_index), static_cast<long long>(open_last_));
		return false;
	}
	if (p.status != sparse_text_ok && p.error_in_head)
	{
		fail(p.status, lines_, "%s", p.reason);
		return false;
	}
	if (p.head_ended && entries_ + d.jc[0] > max_count_)
	{
		fail(sparse_text_too_large, lines_, "more than %lld stored entries", static_cast<long long>(max_count_));
		return false;
	}
	return true;
}

// Checks the next part in text order as one pass over the whole text
// would: the head first, then the instance count on reaching a non-blank
// line, the part's own failure, the entry count after each line.  False,
// with the failure recorded, where the text fails.
bool parallel_parse::check(text_part &p)
{
	const sparse_text_data &d = p.arrays.data;
	if (d.jc == nullptr)
	{
		// Its arrays could not even be made.
		fail(sparse_text_no_memory, 0, "out of memory");
		return false;
	}
	if (p.continues_line && !check_head(p))
		return false;
	// The first column at which a count passes the limit, if any.  The
	// entries of a line that goes on after the part are counted where it
	// ends; a part cut short (at a limit of its own) ended every line it
	// holds, the last one too.
	int64_t at = d.m;
	bool instances = false;
	if (columns_ + d.m > max_count_)
	{
		at = max_count_ - columns_;
		instances = true;
	}
	const int64_t ended = p.line_continues && !p.cut_short && d.m > 0 ? d.m - 1 : d.m;
	if (ended > 0 && entries_ + d.jc[ended] > max_count_)
	{
		const int64_t *ends = d.jc + 1;
		int64_t c = std::upper_bound(ends, ends + ended, max_count_ - entries_) - ends;
		if (c < at)
		{
			at = c;
			instances = false;
		}
	}
	// A part fails on a non-blank line; the instance check there comes
	// first.
	if (at == d.m && p.status != sparse_text_ok && p.error_line > 0 && columns_ + d.m == max_count_)
		instances = true;
	else if (at == d.m && p.status != sparse_text_ok)
	{
		fail(p.status, p.error_line > 0 ? lines_ + p.error_line : 0, "%s", p.reason);
		return false;
	}
	if (at < d.m || instances)
	{
		int64_t line = at < d.m ? p.line_of_column(at) : p.error_line;
		fail(sparse_text_too_large, lines_ + line,
		     instances ? "more than %lld instances" : "more than %lld stored entries",
		     static_cast<long long>(max_count_));
		return false;
	}
	// Every part before one that gave up has been parsed to its end; a
	// part that gave up has failed or passed a limit, caught above.
	p.first_column = columns_;
	p.first_entry = entries_;
	columns_ += d.m;
	entries_ += d.nnz;
	lines_ += p.lines;
	if (d.d > rows_)
		rows_ = d.d;
	if (p.line_continues)
		open_last_ = d.m > 0 ? p.open_last : d.jc[0] > 0 ? p.head_last : open_last_;
	return true;
}

void parallel_parse::fail(sparse_text_status status, int64_t line, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	vsnprintf(error_reason_, sizeof error_reason_, format, args);
	va_end(args);
	error_status_ = status;
	error_line_ = line;
}

}  // namespace quelb_io
