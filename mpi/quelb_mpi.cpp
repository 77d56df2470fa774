// quelb-mpi's command line (quelb_mpi.h).  Only rank 0 prints: the other
// ranks' messages, the same as rank 0's, go nowhere.
#include "quelb_mpi.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "communicator.h"
#include "quelb_cli.h"
#include "share_commands.h"
#include "thread_count.h"

namespace {

const char *const usage_text =
	"Usage: mpirun -n K quelb-mpi train [options] -p lambda,mu,theta training_file model_file\n"
	"       mpirun -n K quelb-mpi predict [-q] test_file model_file [output_file]\n"
	"(quelb-mpi train --help and quelb-mpi predict --help tell more of these two)\n";

int run(communicator &comm, int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	const call_threads threads;  // one count and one pool for every stage of the run
	// Moving argv on by one makes the command's name argv[0], as the share commands expect.
	if (argc > 1 && strcmp(argv[1], "train") == 0)
		return share_train_main(comm, argc - 1, argv + 1, out, err);
	if (argc > 1 && strcmp(argv[1], "predict") == 0)
		return share_predict_main(comm, argc - 1, argv + 1, out, err);
	fputs(usage_text, err);
	return quelb_exit_usage;
}

} // namespace

int quelb_mpi_main(int argc, char *argv[])
{
	// Declared outside the try block so that the handlers can still call abort on it; on a normal
	// return its destructor ends MPI after the status is set.
	communicator comm(&argc, &argv);
	// Null on rank 0, which therefore keeps stdout and stderr.
	std::FILE *nowhere = comm.first() ? nullptr : std::fopen("/dev/null", "w");
	std::FILE *out = nowhere ? nowhere : stdout, *err = nowhere ? nowhere : stderr;
	int status = quelb_exit_failed;
	try
	{
		status = run(comm, argc, argv, out, err);
	}
	catch (const std::bad_alloc &)
	{
		// bad_alloc derives from std::exception, so its handler has to come first.
		fputs("Error: not enough memory\n", err);
		// Returning here could leave other ranks waiting for messages from this one, so the whole
		// run is ended instead.
		comm.abort(quelb_exit_failed);
	}
	catch (const std::exception &e)
	{
		fprintf(err, "Error: internal failure: %s\n", e.what());
		comm.abort(quelb_exit_failed);
	}
	if (nowhere)
		std::fclose(nowhere);
	return status;
}
