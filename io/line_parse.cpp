#include "line_parse.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "number_parse.h"
#include "text_cut.h"
#include "text_message.h"

namespace quelb_io {

namespace {

// Whether the line [p, e) (without its '\n') holds only spaces, tabs and a
// final '\r'.
bool is_blank(const char *p, const char *e)
{
	if (e > p && e[-1] == '\r')
		--e;
	while (p < e && is_separator(*p))
		++p;
	return p == e;
}

// Indices beyond this saturate while they are read, well above the limit,
// so that leading zeros still work.
const uint64_t index_cap = uint64_t(1) << 40;

}  // namespace

text_part::~text_part()
{
	free(buffer);
}

bool text_part::start()
{
	arrays.clear();
	if (!arrays.reserve_instances(16) || !arrays.reserve_entries(16))
		return false;
	arrays.data.jc[0] = 0;
	return true;
}

void text_part::parse(size_t index, int64_t max_count, first_stop *stop)
{
	if (stop->before(index))
		return;
	if (!start())
	{
		fail_memory();
		stop->set(index);
		return;
	}
	head_ = in_line_ = continues_line;
	last_ = 0;
	if (!parse_text(text_begin, text_end, line_continues, max_count, index, stop))
	{
		cut_short = true;
		stop->set(index);
		return;
	}
	// What the part holds of the line that goes on after it.
	if (in_line_)
	{
		sparse_text_data &data = arrays.data;
		if (head_)
		{
			data.jc[0] = data.nnz;
			head_last = last_;
		}
		else
		{
			data.jc[++data.m] = data.nnz;
			open_last = last_;
		}
		if (last_ > data.d)
			data.d = last_;
	}
}

bool text_part::parse_text(const char *b, const char *e, bool open_end, int64_t max_count, size_t index,
                           const first_stop *stop)
{
	const sparse_text_data &data = arrays.data;
	while (b < e)
	{
		if (stop != nullptr && stop->before(index))
			return true;
		const char *eol = static_cast<const char *>(memchr(b, '\n', size_t(e - b)));
		const bool line_end = eol != nullptr || !open_end;
		if (eol == nullptr)
			eol = e;
		if (!in_line_)
		{
			++lines;
			if (!begin_line(b, eol, line_end, max_count))
				return false;
		}
		else
		{
			const char *end = eol;
			if (line_end && end > b && end[-1] == '\r')
				--end;
			if (!parse_entries(b, end))
				return false;
		}
		if (line_end && in_line_ && !end_line(max_count))
			return false;
		if (line_end && (data.m > max_count || data.nnz > max_count))
			return false;
		if (eol == e)
			break;
		b = eol + 1;
	}
	return true;
}

bool text_part::begin_line(const char *p, const char *e, bool line_end, int64_t max_count)
{
	if (line_end && e > p && e[-1] == '\r')
		--e;
	while (p < e && is_separator(*p))
		++p;
	if (p == e)
		return true;  // blank line (a line that goes on holds a token: text_cut.h)

	sparse_text_data &data = arrays.data;
	if (whole && data.m == max_count)
		return fail(sparse_text_too_large, "more than %lld instances", static_cast<long long>(max_count));
	if (!arrays.reserve_instances(data.m + 1))
		return fail_memory();

	double label;
	const char *end;
	if (scan_number(p, e, &end, &label) != number_ok || (end < e && !is_separator(*end)))
		return fail_label(p, e);
	data.labels[data.m] = label;
	in_line_ = true;
	last_ = 0;
	return parse_entries(end, e);
}

bool text_part::parse_entries(const char *p, const char *e)
{
	sparse_text_data &data = arrays.data;
	// Each entry takes at least four bytes ("1:1" and a separator before it).
	const int64_t most_entries = int64_t((e - p) / 4) + 1;
	if (!arrays.reserve_entries(data.nnz + most_entries))
		return fail_memory();

	// The entries, written straight into the arrays.
	int64_t *ir = data.ir;
	double *pr = data.pr;
	int64_t k = data.nnz;
	int64_t last = last_;
	const char *end;
	for (;;)
	{
		while (p < e && is_separator(*p))
			++p;
		if (p == e)
			break;
		const char *t = p;
		uint64_t index = 0;
		while (p < e && is_digit(*p))
		{
			if (index < index_cap)
				index = index * 10 + uint64_t(*p - '0');
			++p;
		}
		const bool valid_index = p != t && p != e && *p == ':' && index != 0
		                         && index <= uint64_t(sparse_text_max_count);
		// Whether the head's first index ascends is told in order.
		if (head_ && k == 0 && valid_index)
			first_index = int64_t(index);
		if (!valid_index || int64_t(index) <= last)
			return fail_entry(t, e, last);
		++p;
		double value;
		if (scan_number(p, e, &end, &value) != number_ok || end == p || (end < e && !is_separator(*end)))
			return fail_entry(t, e, last);
		p = end;
		last = int64_t(index);
		ir[k] = last - 1;
		pr[k] = value;
		++k;
	}
	data.nnz = k;
	last_ = last;
	return true;
}

bool text_part::end_line(int64_t max_count)
{
	sparse_text_data &data = arrays.data;
	if (head_)
	{
		data.jc[0] = data.nnz;
		head_ = false;
		head_ended = true;
		head_last = last_;
	}
	else
	{
		if (whole && data.nnz > max_count)
			return fail(sparse_text_too_large, "more than %lld stored entries", static_cast<long long>(max_count));
		data.jc[++data.m] = data.nnz;
	}
	if (last_ > data.d)
		data.d = last_;
	in_line_ = false;
	return true;
}

bool text_part::fail_memory()
{
	return fail(sparse_text_no_memory, "out of memory");
}

int64_t text_part::line_of_column(int64_t c) const
{
	const char *b = text_begin;
	if (continues_line)
	{
		// The head is not a line of the part's own.
		const char *eol = static_cast<const char *>(memchr(b, '\n', size_t(text_end - b)));
		if (eol == nullptr)
			return 0;
		b = eol + 1;
	}
	int64_t line = 0, column = -1;
	while (b < text_end)
	{
		const char *eol = static_cast<const char *>(memchr(b, '\n', size_t(text_end - b)));
		if (eol == nullptr)
			eol = text_end;
		++line;
		if (!is_blank(b, eol) && ++column == c)
			break;
		if (eol == text_end)
			break;
		b = eol + 1;
	}
	return line;
}

sparse_text_status text_part::result(const char *name, sparse_text_data *out, char *message,
                                     size_t message_size)
{
	if (status != sparse_text_ok)
		return report(name, error_line, status, reason, message, message_size);
	if (!arrays.hand_over(out))
		return report(name, 0, sparse_text_no_memory, "out of memory", message, message_size);
	return sparse_text_ok;
}

void text_part::copy_into(column_arrays *all) const
{
	const sparse_text_data &data = arrays.data;
	sparse_text_data &to = all->data;
	memcpy(to.labels + first_column, data.labels, size_t(data.m) * sizeof(double));
	// The end of the column open at the end is written where it ends.
	const int64_t ended = line_continues && data.m > 0 ? data.m - 1 : data.m;
	int64_t *jc = to.jc + first_column + 1;
	for (int64_t c = 0; c < ended; ++c)
		jc[c] = first_entry + data.jc[c + 1];
	if (continues_line && head_ended)
		to.jc[first_column] = first_entry + data.jc[0];
	memcpy(to.ir + first_entry, data.ir, size_t(data.nnz) * sizeof(int64_t));
	memcpy(to.pr + first_entry, data.pr, size_t(data.nnz) * sizeof(double));
}

bool text_part::fail_label(const char *t, const char *e)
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
// previous index on the line (0 for the first entry).  The checks go in the
// order a reader of the token would make them.
bool text_part::fail_entry(const char *t, const char *e, int64_t last)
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
		if (index < index_cap)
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

// Records the failure on the current line (none before the first, none
// of the part's own in the head); returns false for the callers to pass on.
bool text_part::fail(sparse_text_status s, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	vsnprintf(reason, sizeof reason, format, args);
	va_end(args);
	status = s;
	error_line = lines;
	error_in_head = head_;
	return false;
}

}  // namespace quelb_io
