// The one rule for how many threads the parallel stages (the kernel stage,
// the dual solver's gradient rebuilds, SVRG's logged dense pass, the sparse
// text reader) may use.
#ifndef QUELB_THREAD_COUNT_H
#define QUELB_THREAD_COUNT_H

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

// The thread count of one call: an entry point (a module's call, the
// program, a Python fit or prediction) takes the rule's count once, and
// every stage of the call on this thread gets that count from
// thread_count() until the scope ends.  A scope within another keeps the
// outer one's count.
class call_threads
{
public:
	call_threads();
	~call_threads();
	call_threads(const call_threads &) = delete;
	call_threads &operator=(const call_threads &) = delete;

private:
	bool outer_;
};

// The rule applied to a setting of its own (the program's option): a
// positive value wins, anything else falls back to thread_count().
int thread_count(int requested);

// The most threads QUELB_THREADS can ask for: 4 per CPU the process may
// run on.
int thread_cap();

#endif
