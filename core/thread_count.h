// The one rule for how many threads the parallel stages (the kernel stage,
// the dual solver's gradient rebuilds, SVRG's logged dense pass, the sparse
// text reader) may use.
#ifndef QUELB_THREAD_COUNT_H
#define QUELB_THREAD_COUNT_H

// The environment variable QUELB_THREADS when it holds a whole number of at
// least 1; otherwise the number of CPUs this process may run on (its
// affinity mask, so taskset and a container's CPU set are respected), or
// the hardware threads where no mask can be read; never less than 1.
// Read on every call, so a change takes effect at the next stage.  Every
// stage gives the same result bits whatever the count, and 1 runs the
// one-thread code path.
int thread_count();

// The rule applied to a setting of its own (the program's option): a
// positive value wins, anything else falls back to thread_count().
int thread_count(int requested);

#endif
