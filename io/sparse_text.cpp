// Reader and writer of the sparse text format (see sparse_text.h).
//
// The reader takes the file in large chunks and parses whole lines straight
// out of the chunk buffer with a hand-written scanner: indices by hand,
// numbers with std::from_chars, which is correctly rounded (the same double
// as strtod) and ignores the locale.  A line that does not fit the buffer
// makes the buffer grow, so any line length works.  The output arrays are
// reserved from the input size and grown geometrically, checked once per
// line, never per entry.
#include "sparse_text.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

const size_t chunk_size = size_t(4) << 20;
const size_t write_buffer_size = size_t(1) << 20;

// Longest text the writer produces for one entry: an index of at most ten
// digits, ':', a double of at most 24 characters, a separator.
const size_t max_entry_text = 64;

void set_message(char *message, size_t message_size, const char *format, ...)
{
	if (message == nullptr || message_size == 0)
		return;
	va_list args;
	va_start(args, format);
	vsnprintf(message, message_size, format, args);
	va_end(args);
}

void clear_message(char *message, size_t message_size)
{
	if (message != nullptr && message_size > 0)
		message[0] = '\0';
}

inline bool is_separator(char c)
{
	return c == ' ' || c == '\t';
}

inline bool is_digit(char c)
{
	return static_cast<unsigned char>(c - '0') < 10;
}

// A token quoted for a message: at most 40 bytes, unprintable bytes as '?'.
struct quoted
{
	char text[48];

	quoted(const char *b, const char *e)
	{
		size_t n = 0;
		for (const char *p = b; p < e && n < 40; ++p, ++n)
		{
			unsigned char c = static_cast<unsigned char>(*p);
			text[n] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
		}
		if (b + n < e)
		{
			memcpy(text + n, "...", 3);
			n += 3;
		}
		text[n] = '\0';
	}
};

enum number_result
{
	number_ok,
	number_malformed,
	number_out_of_range
};

// Whether a decimal number that from_chars found out of range lies beyond
// the largest double (rather than below the smallest subnormal): compares
// the decimal exponent of its first non-zero digit with 0.  Out of range
// means above about 1.8e308 or below about 2.5e-324, so the sign decides.
bool overflows(const char *b, const char *e)
{
	const char *p = b;
	if (p < e && (*p == '-' || *p == '+'))
		++p;
	const int64_t cap = int64_t(1) << 40;
	int64_t integer_digits = 0;  // from the first non-zero one on
	int64_t fraction_zeros = 0;  // zeros after the point before a non-zero digit
	bool point = false, found = false;
	for (; p < e && (is_digit(*p) || *p == '.'); ++p)
	{
		if (*p == '.')
			point = true;
		else if (!point && (found || *p != '0'))
		{
			found = true;
			if (integer_digits < cap)
				++integer_digits;
		}
		else if (point && !found)
		{
			if (*p == '0')
				fraction_zeros += fraction_zeros < cap ? 1 : 0;
			else
				found = true;
		}
	}
	int64_t exponent = 0;
	bool negative = false;
	if (p < e && (*p == 'e' || *p == 'E'))
	{
		++p;
		if (p < e && (*p == '-' || *p == '+'))
			negative = *p++ == '-';
		for (; p < e && is_digit(*p); ++p)
			if (exponent < cap)
				exponent = exponent * 10 + (*p - '0');
	}
	// Decimal exponent of the first non-zero digit: d.ddd times 10^lead.
	int64_t lead = integer_digits > 0 ? integer_digits - 1 : -(fraction_zeros + 1);
	return lead + (negative ? -exponent : exponent) >= 0;
}

// Converts the number that begins at b (and ends before e at the latest);
// *end receives the first byte after it.  Accepts a leading '+' as strtod
// does.  An underflow gives the signed zero strtod gives.
inline number_result scan_number(const char *b, const char *e, const char **end, double *value)
{
	const char *p = b;
	if (p < e && *p == '+')
	{
		++p;
		if (p < e && (*p == '-' || *p == '+'))
		{
			*end = p;
			return number_malformed;
		}
	}
	std::from_chars_result r = std::from_chars(p, e, *value);
	*end = r.ptr;
	if (r.ec == std::errc())
		return number_ok;
	if (r.ec != std::errc::result_out_of_range)
		return number_malformed;
	if (overflows(b, r.ptr))
		return number_out_of_range;
	*value = *b == '-' ? -0.0 : 0.0;
	return number_ok;
}

// Accumulates the result of a read; owns its arrays until they are handed
// over.
class reader
{
public:
	reader(const char *name, char *message, size_t message_size)
		: name_(name), message_(message), message_size_(message_size)
	{
		init_sparse_text_data(&data_);
	}

	~reader()
	{
		free_sparse_text_data(&data_);
	}

	reader(const reader &) = delete;
	reader &operator=(const reader &) = delete;

	// First allocation, sized from the input's byte count: most entries
	// take six bytes or more, most instances far more than 32.  Where so
	// much cannot be had at once, start small and grow.
	sparse_text_status start(uint64_t bytes)
	{
		uint64_t m = bytes / 32 + 16, nnz = bytes / 6 + 16;
		if (m > uint64_t(sparse_text_max_count))
			m = sparse_text_max_count;
		if (nnz > uint64_t(sparse_text_max_count))
			nnz = sparse_text_max_count;
		if ((!grow_instances(int64_t(m)) && !grow_instances(16))
		    || (!grow_entries(int64_t(nnz)) && !grow_entries(16)))
			return fail_memory();
		data_.jc[0] = 0;
		return sparse_text_ok;
	}

	// Parses the lines in [b, e): every line ends with '\n' except perhaps
	// the last one, which is complete too (the caller passes whole lines).
	sparse_text_status parse(const char *b, const char *e)
	{
		while (b < e)
		{
			const char *eol = static_cast<const char *>(memchr(b, '\n', size_t(e - b)));
			if (eol == nullptr)
				eol = e;
			++line_;
			sparse_text_status s = parse_line(b, eol);
			if (s != sparse_text_ok)
				return s;
			b = eol + 1;
		}
		return sparse_text_ok;
	}

	// Trims the arrays to their final sizes and hands them over.
	void finish(sparse_text_data *out)
	{
		shrink(&data_.labels, data_.m > 0 ? data_.m : 1);
		shrink(&data_.jc, data_.m + 1);
		shrink(&data_.ir, data_.nnz > 0 ? data_.nnz : 1);
		shrink(&data_.pr, data_.nnz > 0 ? data_.nnz : 1);
		*out = data_;
		init_sparse_text_data(&data_);
	}

	sparse_text_status fail_memory()
	{
		return fail(sparse_text_no_memory, "out of memory");
	}

private:
	sparse_text_status parse_line(const char *p, const char *e)
	{
		if (e > p && e[-1] == '\r')
			--e;
		while (p < e && is_separator(*p))
			++p;
		if (p == e)
			return sparse_text_ok;  // blank line

		if (data_.m == sparse_text_max_count)
			return fail(sparse_text_too_large, "more than %lld instances",
			            static_cast<long long>(sparse_text_max_count));
		// Each entry takes at least four bytes ("1:1" and a separator), the
		// label and its separator two.
		int64_t most_entries = int64_t((e - p) / 4) + 1;
		if (data_.m + 2 > capacity_m_ && !grow_instances(data_.m + 2))
			return fail_memory();
		if (data_.nnz + most_entries > capacity_nnz_ && !grow_entries(data_.nnz + most_entries))
			return fail_memory();

		// The label.
		const char *t = p;
		double label;
		const char *end;
		if (scan_number(p, e, &end, &label) != number_ok || (end < e && !is_separator(*end)))
			return fail_label(t, e);
		p = end;

		// The entries, written straight into the arrays.
		int64_t *ir = data_.ir;
		double *pr = data_.pr;
		int64_t k = data_.nnz;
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
		if (k > sparse_text_max_count)
			return fail(sparse_text_too_large, "more than %lld stored entries",
			            static_cast<long long>(sparse_text_max_count));
		data_.nnz = k;
		data_.labels[data_.m] = label;
		data_.jc[++data_.m] = k;
		if (last > data_.d)
			data_.d = last;
		return sparse_text_ok;
	}

	// Explains why the label token starting at t was refused.
	sparse_text_status fail_label(const char *t, const char *e)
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
	sparse_text_status fail_entry(const char *t, const char *e, int64_t last)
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

	sparse_text_status fail(sparse_text_status status, const char *format, ...)
	{
		if (message_ != nullptr && message_size_ > 0)
		{
			char reason[256];
			va_list args;
			va_start(args, format);
			vsnprintf(reason, sizeof reason, format, args);
			va_end(args);
			if (line_ > 0)
				set_message(message_, message_size_, "Error: %s line %lld: %s", name_,
				            static_cast<long long>(line_), reason);
			else
				set_message(message_, message_size_, "Error: %s: %s", name_, reason);
		}
		return status;
	}

	template <class T>
	static bool reallocate(T **array, int64_t count)
	{
		void *p = realloc(*array, size_t(count) * sizeof(T));
		if (p == nullptr)
			return false;
		*array = static_cast<T *>(p);
		return true;
	}

	template <class T>
	static void shrink(T **array, int64_t count)
	{
		reallocate(array, count);  // on failure the larger block stays valid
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
		if (!reallocate(&data_.labels, c) || !reallocate(&data_.jc, c + 1))
			return false;
		capacity_m_ = c;
		return true;
	}

	bool grow_entries(int64_t needed)
	{
		int64_t c = grown(capacity_nnz_, needed);
		if (!reallocate(&data_.ir, c) || !reallocate(&data_.pr, c))
			return false;
		capacity_nnz_ = c;
		return true;
	}

	sparse_text_data data_;
	int64_t capacity_m_ = 0, capacity_nnz_ = 0;
	int64_t line_ = 0;
	const char *name_;
	char *message_;
	size_t message_size_;
};

// Size of an open file in bytes, 0 when unknown (a pipe, say): only an
// estimate for the first allocation.
uint64_t file_size(FILE *f)
{
#ifdef _WIN32
	struct _stat64 st;
	if (_fstat64(_fileno(f), &st) == 0 && st.st_size > 0)
		return uint64_t(st.st_size);
#else
	struct stat st;
	if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
		return uint64_t(st.st_size);
#endif
	return 0;
}

sparse_text_status read_file(FILE *f, const char *path, reader *r, char *message, size_t message_size)
{
	sparse_text_status s = r->start(file_size(f));
	if (s != sparse_text_ok)
		return s;
	size_t capacity = chunk_size;
	char *buffer = static_cast<char *>(malloc(capacity));
	if (buffer == nullptr)
		return r->fail_memory();
	size_t have = 0;  // bytes in the buffer: the start of a line not yet parsed
	for (;;)
	{
		if (have == capacity)
		{
			// One line fills the whole buffer: make room for more of it.
			char *bigger = capacity <= SIZE_MAX / 2 ? static_cast<char *>(realloc(buffer, capacity * 2)) : nullptr;
			if (bigger == nullptr)
			{
				free(buffer);
				return r->fail_memory();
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
			s = r->parse(buffer, buffer + have);  // the last line, without '\n'
			free(buffer);
			return s;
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
		s = r->parse(buffer, buffer + cut);
		if (s != sparse_text_ok)
		{
			free(buffer);
			return s;
		}
		memmove(buffer, buffer + cut, end - cut);
		have = end - cut;
	}
}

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
		int64_t lo = as_signed(jc[c]), hi = as_signed(jc[c + 1]);
		if (hi < lo)
		{
			set_message(message, message_size,
			            "Error: %s line %lld: column starts decrease (jc[%lld] = %lld after jc[%lld] = %lld)",
			            path, static_cast<long long>(c + 1), static_cast<long long>(c + 1),
			            static_cast<long long>(hi), static_cast<long long>(c), static_cast<long long>(lo));
			return sparse_text_bad_matrix;
		}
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

// Output buffer over a FILE; remembers the first write error.
class text_output
{
public:
	explicit text_output(FILE *f) : f_(f)
	{
	}

	~text_output()
	{
		free(buffer_);
	}

	text_output(const text_output &) = delete;
	text_output &operator=(const text_output &) = delete;

	bool allocate()
	{
		buffer_ = static_cast<char *>(malloc(write_buffer_size));
		return buffer_ != nullptr;
	}

	// Makes room for one more entry.
	inline void reserve()
	{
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
		if (used_ > 0 && error_ == 0 && fwrite(buffer_, 1, used_, f_) != used_)
			error_ = errno != 0 ? errno : EIO;
		used_ = 0;
	}

	int error() const
	{
		return error_;
	}

private:
	FILE *f_;
	char *buffer_ = nullptr;
	size_t used_ = 0;
	int error_ = 0;
};

// Removes what a failed write left behind, if it is a plain file (never a
// device such as /dev/full or a pipe).
void remove_partial(const char *path)
{
#ifdef _WIN32
	struct _stat64 st;
	if (_stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG)
		remove(path);
#else
	struct stat st;
	if (stat(path, &st) == 0 && S_ISREG(st.st_mode))
		remove(path);
#endif
}

template <class Index>
sparse_text_status write_matrix(const char *path, const double *labels, const Index *jc,
                                const Index *ir, const double *pr, int64_t d, int64_t m,
                                char *message, size_t message_size)
{
	clear_message(message, message_size);
	sparse_text_status s = check_matrix(path, labels, jc, ir, pr, d, m, message, message_size);
	if (s != sparse_text_ok)
		return s;
	FILE *f = fopen(path, "wb");
	if (f == nullptr)
	{
		set_message(message, message_size, "Error: cannot open %s for writing: %s", path, strerror(errno));
		return sparse_text_open_failed;
	}
	int error = 0;
	bool memory = false;
	{
		text_output out(f);
		if (!out.allocate())
		{
			memory = true;
		}
		else
		{
			errno = 0;
			for (int64_t c = 0; c < m; ++c)
			{
				out.reserve();
				out.put(labels[c]);
				int64_t hi = as_signed(jc[c + 1]);
				for (int64_t k = as_signed(jc[c]); k < hi; ++k)
				{
					out.reserve();
					out.put(' ');
					out.put(as_signed(ir[k]) + 1);
					out.put(':');
					out.put(pr[k]);
				}
				out.put('\n');
			}
			out.flush();
			error = out.error();
		}
	}
	if (fclose(f) != 0 && error == 0)
		error = errno != 0 ? errno : EIO;
	if (memory || error != 0)
	{
		remove_partial(path);
		if (memory)
		{
			set_message(message, message_size, "Error: %s: out of memory", path);
			return sparse_text_no_memory;
		}
		set_message(message, message_size, "Error: %s: write failed: %s", path, strerror(error));
		return sparse_text_io_failed;
	}
	return sparse_text_ok;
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
	init_sparse_text_data(data);
	clear_message(message, message_size);
	FILE *f = fopen(path, "rb");
	if (f == nullptr)
	{
		set_message(message, message_size, "Error: cannot open %s: %s", path, strerror(errno));
		return sparse_text_open_failed;
	}
	reader r(path, message, message_size);
	sparse_text_status s = read_file(f, path, &r, message, message_size);
	fclose(f);  // read only: nothing to lose at close
	if (s == sparse_text_ok)
		r.finish(data);
	return s;
}

sparse_text_status parse_sparse_text(const char *text, size_t length, const char *name,
                                     sparse_text_data *data,
                                     char *message, size_t message_size) noexcept
{
	init_sparse_text_data(data);
	clear_message(message, message_size);
	reader r(name, message, message_size);
	sparse_text_status s = r.start(length);
	if (s == sparse_text_ok && length > 0)
		s = r.parse(text, text + length);
	if (s == sparse_text_ok)
		r.finish(data);
	return s;
}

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
