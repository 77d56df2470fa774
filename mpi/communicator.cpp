// The MPI layer of the distributed program (communicator.h).
#include "communicator.h"

#include <cstdlib>
#include <mpi.h>

namespace {

// Sends in flight from send_partial, until wait_partials.
std::vector<MPI_Request> pending;

// MPI counts are ints: big messages go in pieces.
const size_t max_piece = size_t(1) << 30;

} // namespace

communicator::communicator(int *argc, char ***argv)
{
	MPI_Init(argc, argv);
	MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
	MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

communicator::~communicator()
{
	// Sends still in flight must complete before MPI_Finalize, so they are waited for first.
	wait_partials();
	MPI_Finalize();
}

namespace {

void receive_doubles(double *v, size_t count, int from, int tag)
{
	// Cuts the array exactly as send_doubles does, so the pieces pair up in order only if both
	// sides pass the same count. A count of max_piece + 5 takes two messages, of max_piece and 5
	// doubles; a count of 0 takes none.
	for (size_t at = 0; at < count; at += max_piece)
	{
		const size_t piece = count - at < max_piece ? count - at : max_piece;
		MPI_Recv(v + at, (int)piece, MPI_DOUBLE, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
	}
}

void send_doubles(const double *v, size_t count, int to, int tag)
{
	for (size_t at = 0; at < count; at += max_piece)
	{
		const size_t piece = count - at < max_piece ? count - at : max_piece;
		MPI_Request request;
		MPI_Isend(v + at, (int)piece, MPI_DOUBLE, to, tag, MPI_COMM_WORLD, &request);
		// The request outlives this call, and MPI may read v until wait_partials completes it.
		pending.push_back(request);
	}
}

} // namespace

void communicator::receive_partial(double *v, size_t count, int tag)
{
	if (rank_ > 0)
		receive_doubles(v, count, rank_ - 1, tag);
}

void communicator::send_partial(const double *v, size_t count, int tag)
{
	if (rank_ < size_ - 1)
		send_doubles(v, count, rank_ + 1, tag);
}

void communicator::pass_on(const double *v, size_t count, int tag)
{
	// With 4 ranks, rank 3 sends to 0, 0 to 1 and 1 to 2; rank 2 sends nothing, as its next rank,
	// 3, formed the piece. A single rank is its own next and also the last, so it sends nothing.
	const int next = (rank_ + 1) % size_;
	if (next != size_ - 1)
		send_doubles(v, count, next, tag);
}

void communicator::receive_from_ring(double *v, size_t count, int tag)
{
	// Adding size_ before the remainder keeps rank 0 from asking for rank -1: with 4 ranks it gets
	// (0 + 4 - 1) % 4 = 3.
	receive_doubles(v, count, (rank_ + size_ - 1) % size_, tag);
}

void communicator::wait_partials()
{
	// The list is shared by partials and ring pieces, so one call completes both kinds, whatever
	// their tags.
	if (!pending.empty())
		MPI_Waitall((int)pending.size(), pending.data(), MPI_STATUSES_IGNORE);
	pending.clear();
}

void communicator::broadcast_bytes(void *bytes, size_t size, int root)
{
	char *p = static_cast<char *>(bytes);
	for (size_t at = 0; at < size; at += max_piece)
	{
		const size_t piece = size - at < max_piece ? size - at : max_piece;
		MPI_Bcast(p + at, (int)piece, MPI_BYTE, root, MPI_COMM_WORLD);
	}
}

void communicator::broadcast(std::string *text, int root)
{
	// The length goes first so that the other ranks can make room for the bytes; on the root the
	// resize changes nothing. Every rank has to make this call, with the same root.
	int64_t length = (int64_t)text->size();
	broadcast_bytes(&length, sizeof length, root);
	text->resize((size_t)length);
	broadcast_bytes(&(*text)[0], (size_t)length, root);
}

int64_t communicator::sum(int64_t value)
{
	int64_t out;
	MPI_Allreduce(&value, &out, 1, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
	return out;
}

int64_t communicator::max(int64_t value)
{
	int64_t out;
	MPI_Allreduce(&value, &out, 1, MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD);
	return out;
}

int64_t communicator::min(int64_t value)
{
	int64_t out;
	MPI_Allreduce(&value, &out, 1, MPI_INT64_T, MPI_MIN, MPI_COMM_WORLD);
	return out;
}

std::vector<int64_t> communicator::gather(int64_t value)
{
	std::vector<int64_t> all((size_t)size_);
	MPI_Allgather(&value, 1, MPI_INT64_T, all.data(), 1, MPI_INT64_T, MPI_COMM_WORLD);
	return all;
}

std::vector<double> communicator::gather(const std::vector<double> &values)
{
	// The counts tell every rank how large each part is before the doubles move. Each rank then
	// takes a turn as root, so with 2, 0 and 3 values the result holds 5, and the empty part costs
	// no broadcast.
	const std::vector<int64_t> counts = gather((int64_t)values.size());
	std::vector<double> all;
	for (int r = 0; r < size_; r++)
	{
		std::vector<double> part = r == rank_ ? values : std::vector<double>((size_t)counts[(size_t)r]);
		broadcast(part.data(), part.size(), r);
		all.insert(all.end(), part.begin(), part.end());
	}
	return all;
}

void communicator::send_bytes(const std::string &text, int to)
{
	int64_t length = (int64_t)text.size();
	// The length travels ahead as its own message, so an empty text is still one message and
	// receive_bytes knows how many pieces to expect.
	MPI_Send(&length, 1, MPI_INT64_T, to, 0, MPI_COMM_WORLD);
	for (size_t at = 0; at < text.size(); at += max_piece)
	{
		const size_t piece = text.size() - at < max_piece ? text.size() - at : max_piece;
		MPI_Send(text.data() + at, (int)piece, MPI_BYTE, to, 0, MPI_COMM_WORLD);
	}
}

std::string communicator::receive_bytes(int from)
{
	int64_t length = 0;
	MPI_Recv(&length, 1, MPI_INT64_T, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
	std::string text((size_t)length, '\0');
	for (size_t at = 0; at < text.size(); at += max_piece)
	{
		const size_t piece = text.size() - at < max_piece ? text.size() - at : max_piece;
		MPI_Recv(&text[at], (int)piece, MPI_BYTE, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
	}
	return text;
}

void communicator::barrier()
{
	MPI_Barrier(MPI_COMM_WORLD);
}

void communicator::abort(int status)
{
	MPI_Abort(MPI_COMM_WORLD, status);
	// Keeps the [[noreturn]] promise should MPI_Abort come back.
	std::exit(status);
}
