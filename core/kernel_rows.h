// The rows of the signed kernel matrix Q under a memory budget, for the
// dual solver where the dense matrix does not fit: the diagonal, and a
// cache of whole rows (doubles) that worker threads fill ahead of the
// solver's walk, in the walk's order.  A row has the bits of the dense
// matrix's row (Q_rows, fast/kernel_stage.h).
//
// The walk visits order[0 .. active-1] once per sweep; a row read at
// position s is next read where the same instance comes again.  When a row
// must make room, the cached row whose next read is farthest goes (never
// read again this sweep goes first): the best choice for an order known in
// advance.  Only the walk's thread decides which row goes where; workers
// only compute the rows they claim, so shrinking, which moves one entry of
// the order, can cost a row computed twice but never a wrong row.
//
// Workers take the rows in groups of Q_rows::GROUP (a group costs about
// what one of its rows costs) and sleep while there are none; the
// look-ahead stops at half the cache.  The walk, rather than wait for a
// row, computes the rows planned next that no worker has taken.
#ifndef QUELB_KERNEL_ROWS_H
#define QUELB_KERNEL_ROWS_H

#include <cstdint>
#include <memory>

#include "QUELB.h"

class kernel_rows
{
public:
	// Rows the store keeps besides the cache: the diagonal, the row the walk
	// computes when no cache row may go, and the bookkeeping of the order
	// and of the instances (about two rows).
	static const int FIXED_ROWS = 4;

	// Bytes a row takes in the budget for l instances: its l doubles and the
	// bitmap of the entries it holds.
	static double row_bytes(int l);

	// Cache rows that budget bytes hold for l instances (at most l); 0 when
	// not even one fits beside the fixed rows.
	static int cache_rows(double budget, int l);

	// A store of `cache` rows (at least 1) for prob's kernel, filled on
	// `threads` threads, the caller's among them.  prob's x, x_norm and y
	// are read while the store lives.  With `wanted` (a bitmap of l bits,
	// the caller's, for kernels whose every value is surely finite) a row
	// holds the entries of the wanted columns alone: those wanted when it
	// was computed, and those wanted since, which the walk completes when it
	// takes the row.  May throw std::bad_alloc.
	kernel_rows(const problem *prob, const parameter *param, int cache, int threads,
	            const uint64_t *wanted = nullptr);
	~kernel_rows();
	kernel_rows(const kernel_rows &) = delete;
	kernel_rows &operator=(const kernel_rows &) = delete;

	// Q[i*(l+1)].
	double diagonal(int i) const;

	// The wanted bitmap has changed; count bits are set now.
	void wanted_changed(int count);

	// A sweep begins: it walks order[0 .. active-1], where entry v < l
	// stands for instance v and v >= l for instance v - l.
	void sweep(const int *order, int active);

	// The row of the instance of order[s] for the walk at position s (the
	// order as it stands, active entries), once it is ready; *finite tells
	// whether every entry is finite.  Valid until the next call.
	const double *row(const int *order, int s, int active, bool *finite);

private:
	struct state;
	std::unique_ptr<state> s;
};

#endif
