// The trust region's checkpoint file (--checkpoint FILE of quelb train and
// quelb-mpi train): after each accepted step, the state of the run and the
// results of the binary problems already trained, so that training started
// again with the same inputs and the file goes on where it stopped and
// ends with the same model bit for bit.  The file is replaced whole each
// time (safe_output.h), so it never holds half a state.
//
// A file belongs to one training set and one set of parameters: its first
// lines name them (the fingerprint), and a file of other inputs is refused.
#ifndef QUELB_CHECKPOINT_FILE_H
#define QUELB_CHECKPOINT_FILE_H

#include <string>
#include <vector>

#include <cstdint>

#include "QUELB.h"
#include "tron.h"

class checkpoint_file : public tron_checkpoint
{
public:
	// `writes`: whether this process writes the file (one of the processes
	// of a distributed run does; all of them resume from it).
	checkpoint_file(const char *path, const std::string &fingerprint, bool writes);

	// Reads the file if there is one.  False, with the message, when it
	// cannot be read or belongs to other inputs.
	bool load(std::string *message);

	// Removes the file (training is done).
	void remove();

	// False once a save has failed; the message says why.
	bool good() const { return message_.empty(); }
	const std::string &message() const { return message_; }

	// For tests that stop a run part way: called after each save (on every
	// process, whether it writes or not) with the count of saves so far.
	static void (*after_save)(const char *path, int saves);

	bool resume(int n, tron_state *state, bool *ended, double *w) override;
	void save(const tron_state &state, const double *w, int n) override;
	void ended(const double *w, int n) override;

private:
	void write(const tron_state &state, const double *w, int n);

	std::string path_, fingerprint_;
	bool writes_;
	int run_ = 0;                             // the run going on: how many have ended
	int saves_ = 0;
	std::vector<std::vector<double>> done_;   // the results of the runs that ended
	bool have_state_ = false;                 // the state of run done_.size()
	tron_state state_ = tron_state();
	std::vector<double> w_;
	std::string message_;
};

// The fingerprint of a training run: the training set's counts and the
// parameters, exactly, and a bias feature's value when there is one.
std::string checkpoint_fingerprint(int64_t l, int n, int64_t nnz, const double parameters[3], const parameter &p,
                                   double bias = 0);

// Takes "--checkpoint FILE" out of the option words of words[1..] (those
// before the first file; value_letters are the option letters that take a
// value, -p one of them, and so does every long option but --help); *path
// stays null without it.  Returns an empty
// string, or the "Error: " line refusing it.
std::string take_checkpoint_option(std::vector<char *> *words, const char *value_letters, const char **path);

// The "Error: " line refusing --checkpoint for a run other than the trust
// region's with the linear kernel; empty where it is allowed.
std::string checkpoint_refusal(const char *path, const parameter &p);

#endif
