// The distributed program's commands, run on every rank of
//
//     mpirun -n K quelb-mpi train [options] -p lambda,mu,theta training_file model_file
//     mpirun -n K quelb-mpi predict [-q] test_file model_file [output_file]
//
// with quelb train's and quelb predict's arguments, messages, model files
// and output files (model_commands.h).  Rank 0 prints and writes; every
// rank returns the same exit status (quelb_cli.h).
#ifndef QUELB_SHARE_COMMANDS_H
#define QUELB_SHARE_COMMANDS_H

#include <cstdio>
#include <string>
#include <vector>

#include "communicator.h"

// argv[0] is the command's name.
int share_train_main(communicator &comm, int argc, char *argv[], std::FILE *out, std::FILE *err);
int share_predict_main(communicator &comm, int argc, char *argv[], std::FILE *out, std::FILE *err);


#endif
