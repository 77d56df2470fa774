// write_problem_file PATH INSTANCES ENTRIES_PER_INSTANCE FEATURES SEED:
// one of the benchmarks' generated training files (problem_file.h), for
// benchmarks driven from the shell (mpi_bench.sh).
#include <cstdio>
#include <cstdlib>

#include "problem_file.h"

int main(int argc, char *argv[])
{
	if (argc != 6)
	{
		fputs("usage: write_problem_file PATH INSTANCES ENTRIES_PER_INSTANCE FEATURES SEED\n", stderr);
		return 2;
	}
	const long long entries =
		write_problem(argv[1], atoll(argv[2]), atoi(argv[3]), atoi(argv[4]), (unsigned)atoi(argv[5]));
	printf("%lld\n", entries);
	return 0;
}
