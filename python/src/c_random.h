// The pseudo-random sequence of the GNU C library's rand(), reproduced with a
// state of its own: the additive feedback generator x_i = x_{i-31} + x_{i-3}
// (mod 2^32) over 31 words, seeded by the minimal-standard congruential
// generator, 310 values discarded, each output the top 31 bits of a word.
// An estimator draws from one of these instead of the process-wide rand(),
// so other code in the process cannot change its training, and the seed 1
// (rand()'s state before any srand) reproduces a fresh process.
#ifndef QUELB_PY_C_RANDOM_H
#define QUELB_PY_C_RANDOM_H

#include <cstdint>

class c_random
{
public:
	// The state srand(seed) leaves; seed 0 acts as 1, as in the C library.
	explicit c_random(uint32_t seed = 1);

	// The next value, 0 .. 2^31 - 1: what rand() would return.
	int next();

private:
	static const int degree = 31;
	static const int separation = 3;
	uint32_t word[degree];
	int front;  // the word that receives the sum
	int rear;   // the word added to it
};

// While alive, the training core's shuffles on this thread draw from gen
// (the previous source comes back at the end).
class random_scope
{
public:
	explicit random_scope(c_random *gen);
	~random_scope();
	random_scope(const random_scope &) = delete;
	random_scope &operator=(const random_scope &) = delete;

private:
	c_random *previous_gen;
	int (*previous_source)(void);
};

#endif
