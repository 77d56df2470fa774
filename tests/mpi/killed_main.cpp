// quelb-mpi with one rank killed part way through training: the rank
// QUELB_KILL_RANK ends itself by SIGKILL right after its
// QUELB_KILL_AFTER_SAVE-th checkpoint save, as a failing node would.  For
// the test of resuming from the checkpoint file.
#include <csignal>
#include <cstdlib>

#include "checkpoint_file.h"
#include "quelb_mpi.h"

namespace {

int kill_rank = -1, kill_after = 0;

void kill_self(const char *, int saves)
{
	const char *rank = std::getenv("OMPI_COMM_WORLD_RANK");
	if (saves == kill_after && rank && std::atoi(rank) == kill_rank)
		std::raise(SIGKILL);
}

} // namespace

int main(int argc, char *argv[])
{
	const char *rank = std::getenv("QUELB_KILL_RANK"), *after = std::getenv("QUELB_KILL_AFTER_SAVE");
	if (rank && after)
	{
		kill_rank = std::atoi(rank);
		kill_after = std::atoi(after);
		checkpoint_file::after_save = kill_self;
	}
	return quelb_mpi_main(argc, argv);
}
