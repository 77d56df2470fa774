// The dense part of SVRG's inner steps, recorded in a log and carried out
// later, weight by weight, with the same operations in the same order.
//
// Logged step u does to every weight k
//     w[k] = (factor[u] * d[k]) + w[k]
// and then, when divisor[u] is not 0.0 (a renorm ended the step),
//     w[k] = w[k] / divisor[u].
// A renorm divides by a scale above 100000, so 0.0 never stands for one.
// Weight k has had steps 0 .. stamp[k]-1 of the log; nothing else reads or
// writes it in between, so doing its steps late gives the same bits.
#ifndef QUELB_SVRG_REPLAY_H
#define QUELB_SVRG_REPLAY_H

#include <cstddef>
#include <memory>

struct feature_node;

struct svrg_step_log
{
	const double *factor;
	const double *divisor;
	const int *renorm;  // the steps whose divisor is not 0.0, ascending
	int renorm_count;
	int steps;
};

// a + b and a * b with a as the first operand of the instruction: when
// both are NaN, the result is a's.  The compiler may swap the operands of a
// plain + or *, and would then pick another NaN in one place than in
// another; the plain loop and the replay use these, so they agree.
inline double ordered_add(double a, double b)
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
	asm("addsd %1, %0" : "+x"(a) : "x"(b));
	return a;
#else
	return a + b;
#endif
}

inline double ordered_mul(double a, double b)
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
	asm("mulsd %1, %0" : "+x"(a) : "x"(b));
	return a;
#else
	return a * b;
#endif
}

// One weight's dense update: (factor * d) + w.
inline double dense_update(double w, double d, double factor)
{
	return ordered_add(ordered_mul(d, factor), w);
}

// Steps from .. to-1 of the log on one weight with dense term d.
inline double replay_weight(double w, double d, const svrg_step_log &log, int from, int to)
{
	for (int u = from; u < to; u++)
	{
		w = dense_update(w, d, log.factor[u]);
		if (log.divisor[u] != 0.0)
			w = w / log.divisor[u];
	}
	return w;
}

// Instruction sets of the replay loops; all give the same bits (separate
// multiply and add, every weight's operations in its own order).
enum replay_isa
{
	REPLAY_SCALAR,
	REPLAY_SSE2,
	REPLAY_AVX
};

// Whether this processor and build can run isa, and the fastest that can.
bool replay_isa_available(replay_isa isa);
replay_isa replay_best_isa();

// Weights begin .. end-1 through every step of the log, each from its
// stamp; their stamps are 0 afterwards.  begin is a multiple of 32.
void replay_range(double *w, const double *d, int *stamp, int begin, int end,
                  const svrg_step_log &log, replay_isa isa);

// count weights gathered from anywhere (a multiple of the vector width of
// isa), each through the log from its stamp; the stamps stay as they are.
void replay_packed_weights(double *w, const double *d, const int *stamp, int count,
                           const svrg_step_log &log, replay_isa isa);
int replay_width(replay_isa isa);

// How the log is kept and replayed: 0 or less in a field takes its default.
struct replay_settings
{
	int log_steps = 0;     // steps logged between replays of all weights
	int tile_weights = 0;  // weights of one replay task (rounded up to 32)
	int threads = 0;       // replay threads; 0: thread_count()
	int isa = -1;          // a replay_isa; -1: replay_best_isa()
};

class parallel_rows;

// The log of one run of n weights with its stamps, and the threads that
// replay it.
class svrg_replay
{
public:
	svrg_replay(int n, const replay_settings &settings);
	~svrg_replay();

	int steps() const { return log_.steps; }
	bool full() const { return log_.steps == capacity; }

	// The weights of row x through every logged step, gathered into
	// vectors: the steps of one weight depend on each other, those of
	// different weights do not.
	void bring_up_row(double *w, const double *d, const feature_node *x);

	// Memory of the log and the stamps: fixed by n and the log's length.
	size_t bytes() const
	{
		return (size_t)capacity * (2 * sizeof(double) + sizeof(int)) + (size_t)n * sizeof(int);
	}

	// Appends a step: the dense factor and, after a renorm, its divisor.
	void record(double factor, double divisor);

	// Every weight through every logged step, in tiles on the threads;
	// the log is empty afterwards.
	void replay_all(double *w, const double *d);

	std::unique_ptr<int[]> stamp;  // n stamps, 0 while the log is empty

private:
	int n;
	int capacity;
	int tile;
	replay_isa isa;
	std::unique_ptr<double[]> factor;
	std::unique_ptr<double[]> divisor;
	std::unique_ptr<int[]> renorm;
	svrg_step_log log_;
	std::unique_ptr<parallel_rows> pool;
};

#endif
