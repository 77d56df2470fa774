// The model file's text and its safe write (see model_file.h).  A model's
// text is small beside what training it took (a kernel model's training
// held l*l doubles), so it is made whole in memory and then written at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "exact_double.h"
#include "model_file.h"
#include "safe_output.h"

namespace {

// Turns a checked model into lines of text and writes them to a named file. The text gathers in
// one string that the put_ functions append to in a fixed order: header, then weights and a bias
// or the kept instances, then sigmoids and a closing "end". model_file_text returns that string as
// a malloc'd block, and write_model_file passes the block to a safe_output and frees it.
class model_text
{
public:
	void word(const char *w) { text_ += w; }

	void number(double v)
	{
		char buffer[exact_double_max_text];
		// Appends by the count put_exact_double returns, so no terminating zero is needed in the
		// buffer.
		text_.append(buffer, put_exact_double(buffer, v));
	}

	void integer(long long v) { text_ += std::to_string(v); }

	void space() { text_ += ' '; }
	void end_line() { text_ += '\n'; }

	// "key value" lines.
	void line(const char *key, long long v)
	{
		word(key);
		space();
		integer(v);
		end_line();
	}
	void line(const char *key, double v)
	{
		word(key);
		space();
		number(v);
		end_line();
	}

	// " index:value" for each entry of a row.
	void entries(const feature_node *row)
	{
		// An index of -1 ends the row; a row that starts with it adds nothing.
		for (; row->index != -1; row++)
		{
			space();
			integer(row->index);
			text_ += ':';
			number(row->value);
		}
	}

	std::string &text() { return text_; }

private:
	std::string text_;
};

void put_header(const kept_model *m, model_text *out)
{
	out->word(QUELB_MODEL_FILE_HEADER);
	out->end_line();
	// The casts choose the overload: a plain int converts equally well to long long and double, so
	// the call would be ambiguous.
	out->line("solver", (long long)m->param.solver_type);
	out->line("kernel", (long long)m->param.kernel_type);
	out->line("degree", (long long)m->param.degree);
	out->line("gamma", m->param.gamma);
	out->line("coef0", m->param.coef0);
	out->line("eps", m->param.eps);
	out->line("times", (long long)m->param.times);
	out->word("parameters");
	for (double v : {m->lambda, m->mu, m->theta})
	{
		out->space();
		out->number(v);
	}
	out->end_line();
	out->line("features", (long long)m->n);
	out->line("instances", (long long)m->l);
	out->word("labels ");
	// The class count comes before the labels, so three classes give "labels 3" and then three
	// numbers.
	out->integer(m->nr_class);
	for (int c = 0; c < m->nr_class; c++)
	{
		out->space();
		out->number(m->label[c]);
	}
	out->end_line();
}

// One line per feature: its weight in each problem.
void put_weights(const kept_model *m, model_text *out)
{
	out->word("weights");
	out->end_line();
	for (int j = 0; j < m->n; j++)
	{
		for (int k = 0; k < m->nr_problem; k++)
		{
			if (k > 0)
				out->space();
			// w holds one problem after another, n weights each, while the text goes feature by
			// feature. With n = 3, feature j = 1 of problem k = 2 is w[7]. The cast keeps k * n
			// from overflowing int.
			out->number(m->w[(size_t)k * m->n + j]);
		}
		out->end_line();
	}
}

// A bias: "bias", its value and the bias feature's weight in each problem.
void put_bias(const kept_model *m, model_text *out)
{
	out->word("bias ");
	out->number(m->bias);
	for (int k = 0; k < m->nr_problem; k++)
	{
		out->space();
		out->number(m->bias_w[k]);
	}
	out->end_line();
}

void put_instances(const kept_model *m, model_text *out)
{
	out->line("support", (long long)m->nr_sv);
	for (int s = 0; s < m->nr_sv; s++)
	{
		// Positions count from 0 in memory and from 1 in the text, and so do classes.
		out->integer((long long)m->sv_index[s] + 1);
		out->space();
		out->integer((long long)m->sv_class[s] + 1);
		out->space();
		out->number(m->sv_norm[s]);
		for (int k = 0; k < m->nr_problem; k++)
		{
			out->space();
			// Coefficients also lie problem by problem: with nr_sv = 4, s = 2 in problem k = 1 is
			// sv_coef[6].
			out->number(m->sv_coef[(size_t)k * m->nr_sv + s]);
		}
		out->entries(m->sv[s]);
		out->end_line();
	}
	out->line("idle", (long long)m->nr_idle);
	for (int q = 0; q < m->nr_idle; q++)
	{
		out->integer((long long)m->idle_index[q] + 1);
		out->space();
		out->number(m->idle_norm[q]);
		out->entries(m->idle[q]);
		out->end_line();
	}
}

// "probability" and each problem's sigmoid A B, when the model has them.
void put_sigmoids(const kept_model *m, model_text *out)
{
	if (!m->prob_A || !m->prob_B)
		return;
	out->word("probability");
	for (int k = 0; k < m->nr_problem; k++)
		for (double v : {m->prob_A[k], m->prob_B[k]})
		{
			out->space();
			out->number(v);
		}
	out->end_line();
}

} // namespace

// The caller must free the returned block. On failure the result is null and *length stays unset.
char *model_file_text(const kept_model *m, size_t *length, char *error, size_t size)
{
	if (error && size > 0)
		error[0] = '\0';
	if (check_kept_model(m, nullptr, error, size) != MODEL_FILE_OK)
		return nullptr;
	try
	{
		model_text out;
		put_header(m, &out);
		if (m->param.kernel_type == 0)
		{
			put_weights(m, &out);
			if (m->bias > 0)
				put_bias(m, &out);
		}
		else
			put_instances(m, &out);
		put_sigmoids(m, &out);
		out.word("end");
		out.end_line();
		const std::string &text = out.text();
		char *block = (char *)malloc(text.size() + 1);
		// Joins the path of a string that could not grow, so both failures give the same message
		// and null.
		if (!block)
			throw std::bad_alloc();
		// The extra byte copies the terminating zero, which *length leaves out.
		memcpy(block, text.c_str(), text.size() + 1);
		*length = text.size();
		return block;
	}
	catch (const std::bad_alloc &)
	{
		if (error && size > 0)
			snprintf(error, size, "Error: not enough memory for the model file's text");
		return nullptr;
	}
}

int write_model_file(const char *filename, const kept_model *m, char *error, size_t size)
{
	if (error && size > 0)
		error[0] = '\0';
	if (check_kept_model(m, filename, error, size) != MODEL_FILE_OK)
		return MODEL_FILE_BAD_MODEL;
	size_t length = 0;
	// The model has passed its check above, so null here is reported as lack of memory. The output
	// is not yet open at this point.
	char *text = model_file_text(m, &length, error, size);
	if (!text)
		return MODEL_FILE_NO_MEMORY;
	quelb_io::safe_output out;
	int status = MODEL_FILE_OK;
	if (!out.open(filename, error, size))
		status = MODEL_FILE_OPEN_FAILED;
	else
	{
		out.write(text, length);
		// The status after a successful open rests on what commit returns.
		if (!out.commit(error, size))
			status = MODEL_FILE_IO_FAILED;
	}
	free(text);
	return status;
}
