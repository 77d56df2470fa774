// The checkpoint file (checkpoint_file.h).  Text lines: the format's name,
// the fingerprint, then each ended run ("ended n" and n weights) and the
// state of the run going on ("state n k" with delta, gnorm0 and f, then n
// weights).  Doubles are exact text (exact_double.h), one a line, so they
// read back to the same bits.
#include "checkpoint_file.h"
#include "option_word.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_lines.h"
#include "exact_double.h"
#include "safe_output.h"

namespace {

const char *const format_line = "QUELB trust region checkpoint 1";

// Every line of the file is short: a double, a count line or the
// fingerprint.
const size_t longest_line = 1024;

// put_exact_double returns how much of word it filled, and that length bounds the append, so
// nothing here depends on a terminating null.
void put_double(std::string *text, double v)
{
	char word[exact_double_max_text];
	text->append(word, put_exact_double(word, v));
	*text += '\n';
}

// The lines of a file, read one after another.
struct line_reader
{
	quelb_io::file_lines lines;
	std::string line;

	bool next()
	{
		const char *b, *e;
		if (lines.next(longest_line, &b, &e) != quelb_io::line_read)
			return false;
		// The line is copied into a string because load() hands it to sscanf, which needs a
		// terminated text rather than a pair of pointers.
		line.assign(b, e);
		return true;
	}

	bool next_double(double *v)
	{
		return next() && scan_exact_double(line.data(), line.data() + line.size(), v) == exact_double_ok;
	}

	bool next_doubles(std::vector<double> *v, long n)
	{
		// The vector gets its full size before any line is read, so after a false return it holds
		// only part of the numbers; load() then refuses the whole file.
		v->resize((size_t)n);
		for (double &x : *v)
			if (!next_double(&x))
				return false;
		return true;
	}
};

} // namespace

void (*checkpoint_file::after_save)(const char *, int) = nullptr;

checkpoint_file::checkpoint_file(const char *path, const std::string &fingerprint, bool writes)
	: path_(path), fingerprint_(fingerprint), writes_(writes)
{
}

bool checkpoint_file::load(std::string *message)
{
	// A file that cannot be opened counts as success and leaves done_ and have_state_ as they
	// were, so resume() finds nothing and training starts from the beginning.
	std::FILE *f = std::fopen(path_.c_str(), "rb");
	if (!f)
		return true;  // nothing saved yet: the run starts afresh
	line_reader in{quelb_io::file_lines(f), ""};
	bool ok = in.next() && in.line == format_line;
	// The fingerprint is compared only once the format line has matched. A foreign file therefore
	// gets the general message at the end, and a checkpoint of another training set or other
	// parameters gets its own.
	if (ok && !(in.next() && in.line == fingerprint_))
	{
		std::fclose(f);
		*message = "Error: the checkpoint file " + path_ + " was saved for other inputs or parameters";
		return false;
	}
	long n = 0;
	int k = 0;
	while (ok && in.next())
	{
		// Requiring !have_state_ keeps the state the last record: after it, any further line makes
		// the file unreadable. For example, "ended 3" takes the next three lines as one finished
		// run's weights, and the loop then expects another "ended" or the "state" line.
		if (std::sscanf(in.line.c_str(), "ended %ld", &n) == 1 && n >= 0 && !have_state_)
		{
			done_.emplace_back();
			ok = in.next_doubles(&done_.back(), n);
		}
		else if (std::sscanf(in.line.c_str(), "state %ld %d", &n, &k) == 2 && n >= 0 && !have_state_)
		{
			state_.k = k;
			// The && chain reads in file order, delta, gnorm0, f and then n weights, which must
			// stay the order in which write() puts them out.
			have_state_ = in.next_double(&state_.delta) && in.next_double(&state_.gnorm0) &&
			              in.next_double(&state_.f) && in.next_doubles(&w_, n);
			ok = have_state_;
		}
		else
			ok = false;
	}
	std::fclose(f);
	if (!ok)
		*message = "Error: the checkpoint file " + path_ + " cannot be read: it is not one quelb train wrote";
	return ok;
}

void checkpoint_file::remove()
{
	// Only the process that writes the file removes it; on the others this does nothing.
	if (writes_)
		std::remove(path_.c_str());
}

bool checkpoint_file::resume(int n, tron_state *state, bool *ended, double *w)
{
	*ended = false;
	// With two finished runs in done_, runs 0 and 1 are answered here with their stored weights
	// and *ended set, and run 2 can take up the saved state below. Nothing here advances run_;
	// that is left to ended(), which must follow each run for the next call to look at the right
	// one.
	if ((size_t)run_ < done_.size() && done_[(size_t)run_].size() == (size_t)n)
	{
		std::copy(done_[(size_t)run_].begin(), done_[(size_t)run_].end(), w);
		*ended = true;
		return true;
	}
	// The saved state belongs to the run just after the finished ones, so any other run, or a
	// weight count other than n, starts afresh.
	if ((size_t)run_ != done_.size() || !have_state_ || w_.size() != (size_t)n)
		return false;
	*state = state_;
	std::copy(w_.begin(), w_.end(), w);
	return true;
}

void checkpoint_file::save(const tron_state &state, const double *w, int n)
{
	state_ = state;
	have_state_ = true;
	// After one failed write good() stays false and no later save touches the file, but the count
	// and the after_save call go on as before.
	if (writes_ && good())
		write(state, w, n);
	saves_++;
	if (after_save)
		after_save(path_.c_str(), saves_);
}

void checkpoint_file::write(const tron_state &state, const double *w, int n)
{
	// The whole text is built in memory first, with every finished run repeated, because each save
	// replaces the file rather than adding to it. A failure to open or commit ends up in message_,
	// which is what turns good() false.
	std::string text = std::string(format_line) + "\n" + fingerprint_ + "\n";
	for (const std::vector<double> &d : done_)
	{
		text += "ended " + std::to_string(d.size()) + "\n";
		for (double v : d)
			put_double(&text, v);
	}
	text += "state " + std::to_string(n) + " " + std::to_string(state.k) + "\n";
	put_double(&text, state.delta);
	put_double(&text, state.gnorm0);
	put_double(&text, state.f);
	for (int j = 0; j < n; j++)
		put_double(&text, w[j]);
	char error[1024];
	quelb_io::safe_output out;
	if (!out.open(path_.c_str(), error, sizeof error))
	{
		message_ = error;
		return;
	}
	out.write(text.data(), text.size());
	if (!out.commit(error, sizeof error))
		message_ = error;
}

void checkpoint_file::ended(const double *w, int n)
{
	// A run replayed from the file has run_ below done_.size(): its weights are already stored,
	// and adding them again would shift all later runs. For a newly trained run the state is
	// dropped, since it describes the run that has just ended and the next one must not resume
	// from it. The file itself is not written here; the result reaches it with the next save().
	if ((size_t)run_ == done_.size())
	{
		done_.emplace_back(w, w + n);
		have_state_ = false;
	}
	run_++;
}

std::string checkpoint_fingerprint(int64_t l, int n, int64_t nnz, const double parameters[3], const parameter &p,
                                   double bias)
{
	std::string text = "instances " + std::to_string(l) + " features " + std::to_string(n) + " entries " +
	                   std::to_string(nnz) + " solver " + std::to_string(p.solver_type) + " kernel " +
	                   std::to_string(p.kernel_type) + " lambda,mu,theta,eps";
	const auto add_number = [&text](double v) {
		std::string word;
		put_double(&word, v);
		// Takes off the newline put_double adds: the fingerprint must stay a single line, as
		// load() compares it with one line of the file.
		word.pop_back();
		text += " " + word;
	};
	for (double v : {parameters[0], parameters[1], parameters[2], p.eps})
		add_number(v);
	// A bias of zero or less adds nothing, so the text is then the same as for a run without a
	// bias feature.
	if (bias > 0)
	{
		text += " bias";
		add_number(bias);
	}
	return text;
}

std::string take_checkpoint_option(std::vector<char *> *words, const char *value_letters, const char **path)
{
	return take_option_word(words, value_letters, "--checkpoint", path);
}

std::string checkpoint_refusal(const char *path, const parameter &p)
{
	// A null path means the option was not given, so there is nothing to refuse.
	if (!path || (p.solver_type == 1 && p.kernel_type == 0))
		return "";
	return "Error: --checkpoint is for the trust region method (-s 1) with the linear kernel";
}
