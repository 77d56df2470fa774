// quelb-mpi (quelb_mpi.h).
#include "quelb_mpi.h"

// MPI has already ended when the status comes back here.
int main(int argc, char *argv[])
{
	return quelb_mpi_main(argc, argv);
}
