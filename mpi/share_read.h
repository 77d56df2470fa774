// One rank's share of a data file: the ranks cut the file into consecutive
// byte ranges at line ends, so rank r holds the instances that follow rank
// r-1's, in file order, and each reads only its own range.
#ifndef QUELB_SHARE_READ_H
#define QUELB_SHARE_READ_H

#include <cstdint>
#include <cstdio>

#include "communicator.h"
#include "data_rows.h"

struct share_layout
{
	int64_t total = 0;   // instances of the whole file
	int64_t offset = 0;  // instances before this rank's
	int64_t entries = 0; // stored entries of the whole file
	int n = 0;           // the largest index of the whole file
};

// Reads this rank's share into rows.  The ranks agree on the outcome: when
// the file is refused on any rank, rank 0 prints the message the whole
// file's reading gives (that of the first refused line in the file, with
// its line number in the file) and every rank returns false.
bool read_share(communicator &comm, const char *path, data_rows *rows, share_layout *layout, std::FILE *err);

#endif
