// The model file's reader (see model_file.h): one pass over the text, line
// by line and field by field, into growing arrays that are checked as they
// fill; the record is made from them only at the end, so an allocation is
// never sized by a count the file merely claims.  Lines come from a
// bounded_lines, each held to the most a line of the model declared so far
// can hold (line_bound), so a text that is no model file is refused at
// its first line and memory follows the model, not the file.
#include <cerrno>
#include <cmath>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "bounded_lines.h"
#include "exact_double.h"
#include "model_file.h"
#include "row_set.h"

namespace {

using quelb_io::bounded_lines;

// How long a line may be.  Each line holds a known most of fields: a key
// and a few numbers; "labels" the class count and at most as many labels
// as the declared instances allow; a weights line one weight per problem;
// a support line its position, class, squared norm, one coefficient per
// problem and at most one entry per feature, since indices ascend strictly
// within 1..features (an idle line the same without class and
// coefficients).  The longest field the writer writes is an entry of 35
// bytes: a 10-digit index, ':' and a 24-character double such as
// "-2.2250738585072014e-308".  A field is given 64 bytes, room for wider
// separators and longer spellings of a hand-edited file, and every line
// 4096 more.  So a model of 30 features in one problem reads support lines
// of up to 4096 + 64 * 34 bytes, and a first line of more than 4096 bytes
// is no model file's.
const unsigned long long line_room = 4096, field_room = 64;

size_t line_bound(unsigned long long fields)
{
	const unsigned long long most = ((unsigned long long)SIZE_MAX - line_room) / field_room;
	return fields < most ? (size_t)(line_room + field_room * fields) : SIZE_MAX;
}

// A token quoted for a message: at most 40 bytes, unprintable ones as '?'.
std::string quoted(const char *b, const char *e)
{
	std::string q;
	for (const char *p = b; p < e && q.size() < 40; ++p)
	{
		const unsigned char c = (unsigned char)*p;
		q += c >= 0x20 && c < 0x7f ? (char)c : '?';
	}
	if (e - b > 40)
		q += "...";
	return q;
}

bool is_separator(char c)
{
	return c == ' ' || c == '\t';
}

// What the text holds, in file order, before it becomes a record.
struct parsed
{
	kept_model head{};            // counts and parameters; no arrays
	std::vector<double> labels;
	std::vector<double> weights;  // feature by feature: j*P + k
	std::vector<double> bias_w;   // with a bias (head.bias > 0): P weights
	struct instances
	{
		std::vector<int> position;     // 0-based
		std::vector<int> cls;          // 0-based; support only
		std::vector<double> norm;
		std::vector<double> coef;      // instance by instance: s*P + k; support only
		std::vector<size_t> start;     // first entry of each row in space
		std::vector<feature_node> space;
	} sv, idle;
	std::vector<double> sigmoids;  // A, B of each problem; empty without probabilities
};

struct model_deleter
{
	void operator()(kept_model *m) const { free_kept_model(m); }
};
typedef std::unique_ptr<kept_model, model_deleter> model_ptr;

template <class T>
T *copy_out(const T *data, size_t count)
{
	T *p = (T *)malloc((count > 0 ? count : 1) * sizeof(T));
	if (!p)
		throw std::bad_alloc();
	if (count > 0)
		memcpy(p, data, count * sizeof(T));
	return p;
}

// Column-major (k*count + i) from row-major (i*P + k).
double *transposed(const std::vector<double> &rows, size_t count, size_t P)
{
	double *p = (double *)malloc((count * P > 0 ? count * P : 1) * sizeof(double));
	if (!p)
		throw std::bad_alloc();
	for (size_t i = 0; i < count; i++)
		for (size_t k = 0; k < P; k++)
			p[k * count + i] = rows[i * P + k];
	return p;
}

void copy_rows(const parsed::instances &in, feature_node ***rows, feature_node **space,
               double **norm, int **index)
{
	const size_t count = in.position.size();
	row_set read;
	if (!read.allocate((int64_t)count, (int64_t)(in.space.size() - count)))
		throw std::bad_alloc();
	for (size_t i = 0; i < count; i++)
	{
		read.start_row((int)i);
		for (const feature_node *p = &in.space[in.start[i]]; p->index != -1; p++)
			read.add(p->index, p->value);
		read.end_row();
	}
	read.hand_over(rows, space);
	*norm = copy_out(in.norm.data(), count);
	*index = copy_out(in.position.data(), count);
}

kept_model *make_record(const parsed &in)
{
	model_ptr m(new_kept_model());
	if (!m)
		throw std::bad_alloc();
	*m = in.head;
	const size_t P = (size_t)m->nr_problem;
	m->label = copy_out(in.labels.data(), in.labels.size());
	if (m->param.kernel_type == 0)
	{
		m->w = transposed(in.weights, (size_t)m->n, P);
		if (m->bias > 0)
			m->bias_w = copy_out(in.bias_w.data(), P);
		return m.release();
	}
	copy_rows(in.sv, &m->sv, &m->sv_space, &m->sv_norm, &m->sv_index);
	m->sv_class = copy_out(in.sv.cls.data(), in.sv.cls.size());
	m->sv_coef = transposed(in.sv.coef, in.sv.position.size(), P);
	copy_rows(in.idle, &m->idle, &m->idle_space, &m->idle_norm, &m->idle_index);
	return m.release();
}

// The sigmoids of the "probability" line, when the file has one.
kept_model *with_sigmoids(kept_model *record, const parsed &in)
{
	model_ptr m(record);
	if (in.sigmoids.empty())
		return m.release();
	const size_t P = (size_t)m->nr_problem;
	m->prob_A = (double *)malloc(P * sizeof(double));
	m->prob_B = (double *)malloc(P * sizeof(double));
	if (!m->prob_A || !m->prob_B)
		throw std::bad_alloc();
	for (size_t k = 0; k < P; k++)
	{
		m->prob_A[k] = in.sigmoids[2 * k];
		m->prob_B[k] = in.sigmoids[2 * k + 1];
	}
	return m.release();
}

class reader
{
public:
	reader(bounded_lines &lines, const char *name, char *error, size_t size)
		: lines_(lines), name_(name), error_(error), size_(size)
	{
	}

	// False with the message written at the first failure.
	bool read(parsed *out);

private:
	bounded_lines &lines_;  // the text not read yet
	const char *name_;
	char *error_;
	size_t size_;
	long long line_ = 0;
	const char *field_ = nullptr, *line_end_ = nullptr;  // the rest of the current line

	bool fail(const char *format, ...)
	{
		if (!error_ || size_ == 0)
			return false;
		char reason[512];
		va_list args;
		va_start(args, format);
		vsnprintf(reason, sizeof reason, format, args);
		va_end(args);
		snprintf(error_, size_, "Error: %s line %lld: %s", name_, line_, reason);
		return false;
	}

	bool read_failed()
	{
		if (error_ && size_ > 0)
			snprintf(error_, size_, "Error: %s: read failed: %s", name_, strerror(lines_.read_error()));
		return false;
	}

	// Moves to the next line, which may hold up to `fields` fields (see
	// line_bound); `what` names what the file should still hold.
	bool next_line(const char *what, unsigned long long fields = 0)
	{
		++line_;
		const size_t bound = line_bound(fields);
		const char *b = nullptr, *e = nullptr;
		switch (lines_.next(bound, &b, &e))
		{
			case quelb_io::line_read:
				break;
			case quelb_io::line_none:
				return fail("the file ends before %s", what);
			case quelb_io::line_cut:
				return fail("the line does not end in a newline: the file is cut short");
			case quelb_io::line_too_long:
				if (line_ == 1)
					return fail("not a model file: the first line is not '%s'", QUELB_MODEL_FILE_HEADER);
				return fail("the line is longer than %llu bytes, the most a line of this model holds",
				            (unsigned long long)bound);
			default:
				return read_failed();
		}
		field_ = b;
		line_end_ = e > b && e[-1] == '\r' ? e - 1 : e;
		return true;
	}

	// The next field of the line, or false (no message).
	bool next_field(const char **b, const char **e)
	{
		while (field_ < line_end_ && is_separator(*field_))
			++field_;
		if (field_ == line_end_)
			return false;
		*b = field_;
		while (field_ < line_end_ && !is_separator(*field_))
			++field_;
		*e = field_;
		return true;
	}

	bool field(const char *what, const char **b, const char **e)
	{
		return next_field(b, e) || fail("%s missing", what);
	}

	bool line_done(const char *what)
	{
		const char *b = nullptr, *e = nullptr;
		if (next_field(&b, &e))
			return fail("extra text '%s' after %s", quoted(b, e).c_str(), what);
		return true;
	}

	bool integer(const char *b, const char *e, const char *what, long long lo, long long hi, long long *v)
	{
		const std::from_chars_result r = std::from_chars(b, e, *v);
		if (r.ptr != e || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
			return fail("%s '%s' is not an integer", what, quoted(b, e).c_str());
		if (r.ec != std::errc() || *v < lo || *v > hi)
			return fail("%s %s outside %lld..%lld", what, quoted(b, e).c_str(), lo, hi);
		return true;
	}

	bool integer(const char *what, long long lo, long long hi, long long *v)
	{
		const char *b = nullptr, *e = nullptr;
		return field(what, &b, &e) && integer(b, e, what, lo, hi, v);
	}

	bool number(const char *b, const char *e, const char *what, double *v)
	{
		switch (scan_exact_double(b, e, v))
		{
			case exact_double_ok:
				return true;
			case exact_double_out_of_range:
				return fail("%s '%s' is out of the range of doubles", what, quoted(b, e).c_str());
			default:
				return fail("%s '%s' is not a number", what, quoted(b, e).c_str());
		}
	}

	bool number(const char *what, double *v)
	{
		const char *b = nullptr, *e = nullptr;
		return field(what, &b, &e) && number(b, e, what, v);
	}

	// A line that begins with the word key.
	bool keyed(const char *key, unsigned long long fields = 0)
	{
		char what[64];
		snprintf(what, sizeof what, "the line '%s'", key);
		if (!next_line(what, fields))
			return false;
		const char *b = nullptr, *e = nullptr;
		if (!next_field(&b, &e) || (size_t)(e - b) != strlen(key) || memcmp(b, key, (size_t)(e - b)) != 0)
			return fail("expected '%s' here", key);
		return true;
	}

	bool keyed_integer(const char *key, long long lo, long long hi, long long *v)
	{
		return keyed(key) && integer(key, lo, hi, v) && line_done(key);
	}

	bool keyed_int(const char *key, long long lo, long long hi, int *v)
	{
		long long value;
		if (!keyed_integer(key, lo, hi, &value))
			return false;
		*v = (int)value;
		return true;
	}

	bool keyed_number(const char *key, double *v)
	{
		return keyed(key) && number(key, v) && line_done(key);
	}

	bool header_line();
	bool fields(kept_model *m);
	bool labels(parsed *out);
	bool weights(parsed *out);
	bool bias_then_end(parsed *out);
	bool entries(parsed::instances *in, int n);
	bool position(parsed::instances *in, const char *what, int l);
	bool support(parsed *out);
	bool idle(parsed *out);
	bool probability_and_end(parsed *out);
	bool sigmoids(parsed *out);
	bool finish();
	bool after_end();
};

bool reader::header_line()
{
	if (!next_line("the line '" QUELB_MODEL_FILE_HEADER "'"))
		return false;
	const std::string line(field_, line_end_);
	const std::string name = "QUELB model ";
	if (line == QUELB_MODEL_FILE_HEADER)
		return true;
	if (line.compare(0, name.size(), name) == 0)
		return fail("model file version '%s' is not one this build reads (it reads '%s')",
		            quoted(field_ + name.size(), line_end_).c_str(), QUELB_MODEL_FILE_HEADER);
	return fail("not a model file: the first line is not '%s'", QUELB_MODEL_FILE_HEADER);
}

bool reader::fields(kept_model *m)
{
	parameter &p = m->param;
	if (!keyed_int("solver", INT_MIN, INT_MAX, &p.solver_type) || !keyed_int("kernel", 0, 3, &p.kernel_type) ||
	    !keyed_int("degree", INT_MIN, INT_MAX, &p.degree) || !keyed_number("gamma", &p.gamma) ||
	    !keyed_number("coef0", &p.coef0) || !keyed_number("eps", &p.eps) ||
	    !keyed_int("times", INT_MIN, INT_MAX, &p.times))
		return false;
	if (!keyed("parameters") || !number("lambda", &m->lambda) || !number("mu", &m->mu) ||
	    !number("theta", &m->theta) || !line_done("theta"))
		return false;
	return keyed_int("features", 0, INT_MAX, &m->n) && keyed_int("instances", 0, INT_MAX, &m->l);
}

bool reader::labels(parsed *out)
{
	kept_model &m = out->head;
	const int most = kept_model_most_classes(m.l);
	long long count;
	if (!keyed("labels", 2ull + most) || !integer("class count", 1, INT_MAX, &count))
		return false;
	if (count > most)
		return fail("%lld classes from %d training instances (at most %d)", count, m.l, most);
	for (long long c = 0; c < count; c++)
	{
		const char *b = nullptr, *e = nullptr;
		double v;
		if (!next_field(&b, &e))
			return fail("%lld of %lld labels", c, count);
		if (!number(b, e, "label", &v))
			return false;
		if (!std::isfinite(v))
			return fail("label '%s' is not finite", quoted(b, e).c_str());
		if (!out->labels.empty() && !(out->labels.back() < v))
			return fail("label '%s' is not above the label before it", quoted(b, e).c_str());
		out->labels.push_back(v);
	}
	if (!line_done("the labels"))
		return false;
	m.nr_class = (int)count;
	m.nr_problem = count <= 2 ? 1 : (int)count;
	return true;
}

bool reader::weights(parsed *out)
{
	const int n = out->head.n, P = out->head.nr_problem;
	if (!keyed("weights") || !line_done("weights"))
		return false;
	for (int j = 0; j < n; j++)
	{
		char what[96];
		snprintf(what, sizeof what, "the weights of feature %d of %d", j + 1, n);
		if (!next_line(what, (unsigned long long)P))
			return false;
		for (int k = 0; k < P; k++)
		{
			const char *b = nullptr, *e = nullptr;
			double v;
			if (!next_field(&b, &e))
				return fail("feature %d has %d of %d weights", j + 1, k, P);
			if (!number(b, e, "weight", &v))
				return false;
			out->weights.push_back(v);
		}
		if (!line_done("the weights"))
			return false;
	}
	return true;
}

bool reader::entries(parsed::instances *in, int n)
{
	in->start.push_back(in->space.size());
	long long last = 0;
	const char *b = nullptr, *e = nullptr;
	while (next_field(&b, &e))
	{
		const char *colon = (const char *)memchr(b, ':', (size_t)(e - b));
		if (!colon)
			return fail("entry '%s' is not index:value", quoted(b, e).c_str());
		long long index;
		double value;
		if (!integer(b, colon, "index", 1, INT_MAX, &index))
			return false;
		if (index <= last)
			return fail("index %lld is not above the index before it (%lld)", index, last);
		if (index > n)
			return fail("index %lld above the feature count %d", index, n);
		if (!number(colon + 1, e, "value", &value))
			return false;
		feature_node node;
		node.index = (int)index;
		node.value = value;
		in->space.push_back(node);
		last = index;
	}
	feature_node stop;
	stop.index = -1;
	stop.value = 0;
	in->space.push_back(stop);
	return true;
}

bool reader::position(parsed::instances *in, const char *what, int l)
{
	long long p;
	if (!integer(what, 1, l, &p))
		return false;
	if (!in->position.empty() && p - 1 <= in->position.back())
		return fail("%s %lld is not after %d", what, p, in->position.back() + 1);
	in->position.push_back((int)(p - 1));
	return true;
}

bool reader::support(parsed *out)
{
	kept_model &m = out->head;
	long long count;
	if (!keyed_integer("support", 0, m.l, &count))
		return false;
	m.nr_sv = (int)count;
	for (long long s = 0; s < count; s++)
	{
		char what[96];
		snprintf(what, sizeof what, "support instance %lld of %lld", s + 1, count);
		long long cls;
		double norm;
		if (!next_line(what, 3ull + m.nr_problem + m.n) || !position(&out->sv, "support position", m.l) ||
		    !integer("class", 1, m.nr_class, &cls) || !number("squared norm", &norm))
			return false;
		out->sv.cls.push_back((int)(cls - 1));
		out->sv.norm.push_back(norm);
		for (int k = 0; k < m.nr_problem; k++)
		{
			double v;
			if (!number("coefficient", &v))
				return false;
			out->sv.coef.push_back(v);
		}
		if (!entries(&out->sv, m.n))
			return false;
	}
	return true;
}

bool reader::idle(parsed *out)
{
	kept_model &m = out->head;
	const long long expected = (long long)m.l - m.nr_sv;
	long long count;
	if (!keyed("idle") || !integer("idle count", 0, INT_MAX, &count) || !line_done("the idle count"))
		return false;
	if (count != expected)
		return fail("idle count %lld is not instances - support = %lld", count, expected);
	m.nr_idle = (int)count;
	const std::vector<int> &support = out->sv.position;
	size_t s = 0;  // the first support position not below the idle one
	for (long long q = 0; q < count; q++)
	{
		char what[96];
		snprintf(what, sizeof what, "idle instance %lld of %lld", q + 1, count);
		double norm;
		if (!next_line(what, 2ull + m.n) || !position(&out->idle, "idle position", m.l))
			return false;
		const int p = out->idle.position.back();
		while (s < support.size() && support[s] < p)
			s++;
		if (s < support.size() && support[s] == p)
			return fail("idle position %d is a support position too", p + 1);
		if (!number("squared norm", &norm))
			return false;
		out->idle.norm.push_back(norm);
		if (!entries(&out->idle, m.n))
			return false;
	}
	return true;
}

// After a linear model's weights: the optional line "bias", its value
// and the bias feature's weight in each problem; then the optional
// probability line and "end".
bool reader::bias_then_end(parsed *out)
{
	const int P = out->head.nr_problem;
	if (!next_line("the line 'end'", 2ull + 2ull * P))
		return false;
	const char *b = nullptr, *e = nullptr;
	const bool word = next_field(&b, &e);
	const std::string key = word ? std::string(b, e) : std::string();
	if (key == "end")
		return line_done("end") && after_end();
	if (key == "probability")
		return sigmoids(out);
	if (key != "bias")
		return fail("expected 'end' here");
	double bias;
	if (!field("bias", &b, &e) || !number(b, e, "bias", &bias))
		return false;
	if (!(bias > 0 && std::isfinite(bias)))
		return fail("bias '%s' is not a positive finite number", quoted(b, e).c_str());
	out->head.bias = bias;
	for (int k = 0; k < P; k++)
	{
		double v;
		if (!next_field(&b, &e))
			return fail("the bias has %d of %d weights", k, P);
		if (!number(b, e, "bias weight", &v))
			return false;
		out->bias_w.push_back(v);
	}
	return line_done("the bias weights") && probability_and_end(out);
}

// The optional line "probability A1 B1 ... AP BP", then "end".
bool reader::probability_and_end(parsed *out)
{
	const int P = out->head.nr_problem;
	if (!next_line("the line 'end'", 1ull + 2ull * P))
		return false;
	const char *b = nullptr, *e = nullptr;
	const bool has_key = next_field(&b, &e);
	const std::string key = has_key ? std::string(b, e) : std::string();
	if (key == "end")
		return line_done("end") && after_end();
	if (key != "probability")
		return fail("expected 'end' here");
	return sigmoids(out);
}

// The rest of the probability line, its P pairs; then "end".
bool reader::sigmoids(parsed *out)
{
	for (int k = 0; k < out->head.nr_problem; k++)
	{
		double A, B;
		if (!number("sigmoid A", &A) || !number("sigmoid B", &B))
			return false;
		out->sigmoids.push_back(A);
		out->sigmoids.push_back(B);
	}
	return line_done("the sigmoids") && finish();
}

bool reader::finish()
{
	return keyed("end") && line_done("end") && after_end();
}

// Nothing may follow "end".
bool reader::after_end()
{
	++line_;
	const char *b = nullptr, *e = nullptr;
	switch (lines_.next(0, &b, &e))
	{
		case quelb_io::line_none:
			return true;
		case quelb_io::line_read_failed:
			return read_failed();
		default:
			return fail("text after 'end'");
	}
}

bool reader::read(parsed *out)
{
	if (!header_line() || !fields(&out->head) || !labels(out))
		return false;
	if (out->head.param.kernel_type == 0)
		return weights(out) && bias_then_end(out);
	if (!support(out) || !idle(out))
		return false;
	return probability_and_end(out);
}

void set_error(char *error, size_t size, const char *format, ...)
{
	if (!error || size == 0)
		return;
	va_list args;
	va_start(args, format);
	vsnprintf(error, size, format, args);
	va_end(args);
}

// Reads the lines into a checked record.
kept_model *read_lines(bounded_lines &lines, const char *name, char *error, size_t size)
{
	set_error(error, size, "");
	try
	{
		parsed in;
		reader r(lines, name, error, size);
		if (!r.read(&in))
			return nullptr;
		model_ptr m(with_sigmoids(make_record(in), in));
		if (check_kept_model(m.get(), name, error, size) != MODEL_FILE_OK)
			return nullptr;
		return m.release();
	}
	catch (const std::bad_alloc &)
	{
		set_error(error, size, "Error: %s: not enough memory to read the model", name);
		return nullptr;
	}
}

} // namespace

kept_model *parse_model_text(const char *text, size_t length, const char *name, char *error, size_t size)
{
	quelb_io::memory_lines lines(text, length);
	return read_lines(lines, name, error, size);
}

kept_model *read_model_stream(FILE *f, const char *name, char *error, size_t size)
{
	quelb_io::file_lines lines(f);
	return read_lines(lines, name, error, size);
}

kept_model *read_model_file(const char *filename, char *error, size_t size)
{
	set_error(error, size, "");
	FILE *f = fopen(filename, "rb");
	if (!f)
	{
		set_error(error, size, "Error: cannot open %s: %s", filename, strerror(errno));
		return nullptr;
	}
	kept_model *m = read_model_stream(f, filename, error, size);
	fclose(f);  // read only: nothing to lose at close
	return m;
}
