// The calling thread's pseudo-random source (set_random_source in QUELB.h).
#ifndef QUELB_RANDOM_SOURCE_H
#define QUELB_RANDOM_SOURCE_H

// One value of the source: rand() unless another source was set.
int draw_random();

#endif
