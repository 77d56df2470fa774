// quelb-mpi: quelb's train and predict over the processes of an MPI run
// (share_commands.h), as a function for the program and its tests.
#ifndef QUELB_MPI_H
#define QUELB_MPI_H

// Starts and ends MPI; returns the exit status.
int quelb_mpi_main(int argc, char *argv[]);

#endif
