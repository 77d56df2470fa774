// The one rule for how many threads the parallel stages (the kernel stage,
// the dual solver's gradient rebuilds, SVRG's logged dense pass, the sparse
// text reader) may use, and the scope of one call that fixes it.
#ifndef QUELB_THREAD_COUNT_H
#define QUELB_THREAD_COUNT_H

#include <memory>

// The environment variable QUELB_THREADS when it is a plain decimal
// number of at least 1 (digits only: no sign, space or exponent), at most
// thread_cap(); otherwise the number of CPUs this process may run on (its
// affinity mask, so taskset and a container's CPU set are respected), or
// the hardware threads where no mask can be read; never less than 1.  A
// value set but invalid prints one warning line on standard error, once
// until the value changes; an empty value counts as unset.  Read on
// every call of this function outside a call_threads scope.  Every stage
// gives the same result bits whatever the count, and 1 runs the one-thread
// code path.  Within a call_threads scope, the count that scope took.
int thread_count();

// The thread count and the threads of one call: an entry point (a module's
// call, the program, a Python fit or prediction) takes the rule's count
// once, and every stage of the call gets that count from thread_count()
// until the scope ends, on this thread and on the call's pool.  The pool
// (parallel_rows.h) starts its threads at the first parallel stage and
// joins them when the scope ends.  A scope within another keeps the outer
// one's count and pool.
class worker_pool;

class call_threads
{
public:
	call_threads();
	// A count of its own instead of the rule's (at least 1), for tests.
	explicit call_threads(int count);
	~call_threads();
	call_threads(const call_threads &) = delete;
	call_threads &operator=(const call_threads &) = delete;

private:
	friend class worker_pool;
	friend int thread_count();
	friend worker_pool *call_pool();

	int count_ = 0;
	bool outer_;
	mutable std::unique_ptr<worker_pool> pool_;

	void begin(int count);
	worker_pool *pool() const;
	// Makes the calling thread, one of the pool's, part of the call.
	static void join(const call_threads *call);
};

// The pool of the call in progress on this thread, started on first use;
// null outside a call or for a count of 1.
worker_pool *call_pool();

// The rule applied to a setting of its own (the program's option): a
// positive value wins, anything else falls back to thread_count().
int thread_count(int requested);

// The most threads QUELB_THREADS can ask for: 4 per CPU the process may
// run on.
int thread_cap();

#endif
