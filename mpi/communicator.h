// The few operations the distributed program needs from MPI, over all the
// processes of the run (MPI_COMM_WORLD).  Ranks are numbered 0 .. size-1;
// the data are dealt to them in order, so "the previous rank" holds the
// instances just before this rank's.
//
// No operation here adds doubles: sums of doubles are made by the callers
// as running partials handed from rank to rank in instance order (rank 0
// first), so that each one is formed in the order a single process forms
// it.  Integers are summed or compared by the collectives, whose order
// cannot change an integer result.
#ifndef QUELB_COMMUNICATOR_H
#define QUELB_COMMUNICATOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class communicator
{
public:
	// MPI_Init / MPI_Finalize.
	communicator(int *argc, char ***argv);
	~communicator();
	communicator(const communicator &) = delete;
	communicator &operator=(const communicator &) = delete;

	int rank() const { return rank_; }
	int size() const { return size_; }
	bool first() const { return rank_ == 0; }
	bool last() const { return rank_ == size_ - 1; }

	// The ordered hand-over of a running partial: receive what the
	// previous rank has summed so far (nothing on rank 0, which starts the
	// sums), add this rank's terms, pass it on to the next rank (nothing on
	// the last, which then holds the total).  `tag` keeps apart partials
	// in flight at the same time; between two ranks messages of one tag
	// arrive in the order they were sent.
	void receive_partial(double *v, size_t count, int tag);
	// Sent without waiting; v must stay as it is until wait_partials().
	void send_partial(const double *v, size_t count, int tag);
	void wait_partials();

	// The ring that spreads a result piece by piece while it is still
	// being summed: the last rank, which forms each piece, passes it to
	// rank 0, and every rank on to the next, up to the rank before the
	// last.  pass_on sends without waiting (like send_partial, until
	// wait_partials) and sends nothing where the next rank is the last;
	// receive_from_ring takes the piece from the rank before in the ring.
	// Pieces of one tag arrive in the order they were passed on.
	void pass_on(const double *v, size_t count, int tag);
	void receive_from_ring(double *v, size_t count, int tag);

	// Copies of bytes or doubles from `root` to every rank (no arithmetic).
	void broadcast_bytes(void *bytes, size_t size, int root);
	void broadcast(double *v, size_t count, int root) { broadcast_bytes(v, count * sizeof(double), root); }
	void broadcast(std::string *text, int root);

	// Integer collectives over every rank.
	int64_t sum(int64_t value);
	int64_t max(int64_t value);
	int64_t min(int64_t value);
	// Every rank's value, in rank order.
	std::vector<int64_t> gather(int64_t value);
	// Every rank's doubles one after another, in rank order (copies only).
	std::vector<double> gather(const std::vector<double> &values);

	// Point to point byte messages (the output written in file order).
	void send_bytes(const std::string &text, int to);
	std::string receive_bytes(int from);

	void barrier();
	// Ends every rank of the run with `status`.
	[[noreturn]] void abort(int status);

private:
	int rank_ = 0, size_ = 1;
};

#endif
