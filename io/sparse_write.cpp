// Writer of the sparse text format (see sparse_text.h): the structure is
// checked first, then every line goes through one buffer, numbers in their
// shortest round-trip form (std::to_chars), into an output that replaces
// the file only once complete (safe_output.h).
#include "sparse_text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "safe_output.h"
#include "text_message.h"

namespace {

using quelb_io::clear_message;
using quelb_io::safe_output;
using quelb_io::set_message;

// Turns a compressed-column matrix into text in two passes. The first walks the column starts and
// rows and refuses an inconsistent structure before any output exists. The second walks them again
// unchecked, gathering text in a memory buffer that is handed to the output file when nearly full.
// Both public overloads share these templates, and index values of either type are read through
// as_signed. The output is committed only after the last flush.
const size_t write_buffer_size = size_t(1) << 20;

// Longest text the writer produces for one entry: an index of at most ten
// digits, ':', a double of at most 24 characters, a separator.
const size_t max_entry_text = 64;

// Row indices of either host type, as signed values; a size_t beyond the
// int64_t range becomes -1, which every check refuses.
inline int64_t as_signed(int64_t v)
{
	return v;
}

inline int64_t as_signed(size_t v)
{
	return v > size_t(INT64_MAX) ? -1 : int64_t(v);
}

// Checks run in dependency order: the counts bound the loops, the null tests precede the first
// dereference, and a column's starts are validated before its rows are read. Labels and values are
// not inspected.
template <class Index>
sparse_text_status check_matrix(const char *path, const double *labels, const Index *jc,
                                const Index *ir, const double *pr, int64_t d, int64_t m,
                                char *message, size_t message_size)
{
	const long long max = sparse_text_max_count;
	if (m < 0 || m > max)
	{
		set_message(message, message_size, "Error: %s: instance count %lld outside 0..%lld", path,
		            static_cast<long long>(m), max);
		return sparse_text_bad_matrix;
	}
	if (d < 0 || d > max)
	{
		set_message(message, message_size, "Error: %s: row count d = %lld outside 0..%lld", path,
		            static_cast<long long>(d), max);
		return sparse_text_bad_matrix;
	}
	if (m > 0 && (labels == nullptr || jc == nullptr))
	{
		set_message(message, message_size, "Error: %s: labels or column starts missing", path);
		return sparse_text_bad_matrix;
	}
	// Without columns no array is read, so all of them may be null here.
	if (m == 0)
		return sparse_text_ok;
	if (as_signed(jc[0]) != 0)
	{
		set_message(message, message_size, "Error: %s: jc[0] = %lld, not 0", path,
		            static_cast<long long>(as_signed(jc[0])));
		return sparse_text_bad_matrix;
	}
	for (int64_t c = 0; c < m; ++c)
	{
		// Starting from jc[0] = 0 and never decreasing, lo is never negative. A size_t start too
		// large for int64_t arrives as hi = -1 and fails the next test.
		int64_t lo = as_signed(jc[c]), hi = as_signed(jc[c + 1]);
		if (hi < lo)
		{
			set_message(message, message_size,
			            "Error: %s line %lld: column starts decrease (jc[%lld] = %lld after jc[%lld] = %lld)",
			            path, static_cast<long long>(c + 1), static_cast<long long>(c + 1),
			            static_cast<long long>(hi), static_cast<long long>(c), static_cast<long long>(lo));
			return sparse_text_bad_matrix;
		}
		// Must come before the row loop, which would otherwise index ir up to an unchecked bound.
		if (hi > max)
		{
			set_message(message, message_size, "Error: %s line %lld: more than %lld stored entries",
			            path, static_cast<long long>(c + 1), max);
			return sparse_text_bad_matrix;
		}
		if (hi > lo && (ir == nullptr || pr == nullptr))
		{
			set_message(message, message_size, "Error: %s: row indices or values missing", path);
			return sparse_text_bad_matrix;
		}
		for (int64_t k = lo; k < hi; ++k)
		{
			int64_t row = as_signed(ir[k]);
			if (row < 0 || row >= d)
			{
				set_message(message, message_size, "Error: %s line %lld: ir[%lld] = %lld outside 0..d-1 (d = %lld)",
				            path, static_cast<long long>(c + 1), static_cast<long long>(k),
				            static_cast<long long>(row), static_cast<long long>(d));
				return sparse_text_bad_matrix;
			}
			// k > lo keeps a column's first row from being compared with the previous column's
			// last. Equality is refused too, so a column cannot hold a row twice.
			if (k > lo && row <= as_signed(ir[k - 1]))
			{
				set_message(message, message_size,
				            "Error: %s line %lld: rows not ascending (ir[%lld] = %lld after ir[%lld] = %lld)",
				            path, static_cast<long long>(c + 1), static_cast<long long>(k),
				            static_cast<long long>(row), static_cast<long long>(k - 1),
				            static_cast<long long>(as_signed(ir[k - 1])));
				return sparse_text_bad_matrix;
			}
		}
	}
	return sparse_text_ok;
}

// Output buffer over a safe_output, which remembers the first write error.
class text_output
{
public:
	explicit text_output(safe_output *f) : f_(f)
	{
	}

	// Only frees the buffer. Text not yet flushed is dropped, so the writer must call flush before
	// committing.
	~text_output()
	{
		free(buffer_);
	}

	text_output(const text_output &) = delete;
	text_output &operator=(const text_output &) = delete;

	// Must succeed before any put or flush, as the buffer is null until then.
	bool allocate()
	{
		buffer_ = static_cast<char *>(malloc(write_buffer_size));
		return buffer_ != nullptr;
	}

	// Makes room for one more entry.
	inline void reserve()
	{
		// With 1048513 bytes used, 63 remain and the buffer is flushed. The put functions do no
		// bounds check of their own and rely on this.
		if (write_buffer_size - used_ < max_entry_text)
			flush();
	}

	inline void put(char c)
	{
		buffer_[used_++] = c;
	}

	inline void put(double v)
	{
		std::to_chars_result r = std::to_chars(buffer_ + used_, buffer_ + write_buffer_size, v);
		used_ = size_t(r.ptr - buffer_);
	}

	inline void put(int64_t v)
	{
		std::to_chars_result r = std::to_chars(buffer_ + used_, buffer_ + write_buffer_size, v);
		used_ = size_t(r.ptr - buffer_);
	}

	void flush()
	{
		f_->write(buffer_, used_);
		// Reset even after a failed write, so later puts still stay inside the buffer.
		used_ = 0;
	}

	bool failed() const
	{
		return f_->failed();
	}

private:
	safe_output *f_;
	char *buffer_ = nullptr;
	size_t used_ = 0;
};


template <class Index>
sparse_text_status write_matrix(const char *path, const double *labels, const Index *jc,
                                const Index *ir, const double *pr, int64_t d, int64_t m,
                                char *message, size_t message_size)
{
	clear_message(message, message_size);
	sparse_text_status s = check_matrix(path, labels, jc, ir, pr, d, m, message, message_size);
	if (s != sparse_text_ok)
		return s;
	safe_output file;
	if (!file.open(path, message, message_size))
		return sparse_text_open_failed;
	text_output out(&file);
	if (!out.allocate())
	{
		file.abandon();
		set_message(message, message_size, "Error: %s: out of memory", path);
		return sparse_text_no_memory;
	}
	// Errors are looked at once per column, so a long column is formatted to its end after a
	// failed write.
	for (int64_t c = 0; c < m && !out.failed(); ++c)
	{
		out.reserve();
		out.put(labels[c]);
		int64_t hi = as_signed(jc[c + 1]);
		for (int64_t k = as_signed(jc[c]); k < hi; ++k)
		{
			out.reserve();
			out.put(' ');
			// Rows become 1-based. The check kept row below d, so the result is at most d and fits
			// ten digits.
			out.put(as_signed(ir[k]) + 1);
			out.put(':');
			out.put(pr[k]);
		}
		// Needs no reserve: an entry takes at most 36 of the 64 bytes reserved, and a lone label
		// 24.
		out.put('\n');
	}
	// Hands over the remainder, which for a small matrix is the whole text.
	out.flush();
	return file.commit(message, message_size) ? sparse_text_ok : sparse_text_io_failed;
}

}  // namespace

sparse_text_status write_sparse_text(const char *path, const double *labels,
                                     const int64_t *jc, const int64_t *ir, const double *pr,
                                     int64_t d, int64_t m,
                                     char *message, size_t message_size) noexcept
{
	return write_matrix(path, labels, jc, ir, pr, d, m, message, message_size);
}

sparse_text_status write_sparse_text(const char *path, const double *labels,
                                     const size_t *jc, const size_t *ir, const double *pr,
                                     int64_t d, int64_t m,
                                     char *message, size_t message_size) noexcept
{
	return write_matrix(path, labels, jc, ir, pr, d, m, message, message_size);
}
