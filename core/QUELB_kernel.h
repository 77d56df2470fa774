// Internals of the training core, exposed for the tests and the benchmark.
// Everything here allocates its work memory with operator new (through
// std::unique_ptr), so an exhausted heap surfaces as std::bad_alloc with
// nothing leaked; train() turns that into a null model.
#ifndef QUELB_KERNEL_H
#define QUELB_KERNEL_H

#include <memory>

#include "QUELB.h"
#include "../optimizer/tron.h"

// The current message sink of the calling thread (standard output until
// set_print_string_function).
extern thread_local void (*QUELB_print_string)(const char *);

// One value of the calling thread's pseudo-random source (set_random_source).
int draw_random();

// printf-style message to the current sink; a message longer than the
// local buffer is formatted whole on the heap.
void info(const char *fmt, ...);

// An array of count doubles for a large matrix, released with free(), or
// null when memory ran out; on Linux it asks for huge pages.
double *alloc_large_doubles(size_t count);

// The kernel stage with the dot product chosen: KERNEL_DOT_SCATTER (what
// build_kernel_matrices uses) scatters one row into a dense work array per
// thread and walks the other, falling back to the merge for rows with a
// value that is not finite; KERNEL_DOT_MERGE merges every pair.  Both give
// the same bits.
enum kernel_dot_method
{
	KERNEL_DOT_SCATTER,
	KERNEL_DOT_MERGE
};
int build_kernel_matrices(problem *prob, const parameter *param, int nr_threads,
                          kernel_dot_method method);

// dot(a, b) with row a scattered into dense (dense[k] holds a's value of
// index k, +0.0 where a has none): the merge's bits whenever b's values are
// all finite.
double dot_scattered(const double *dense, const feature_node *b);

// Watches the dual solver's visits (benchmarks); it only reads.  visit is
// called once per visit of variable v (v < l: alpha_v, else beta_{v-l}),
// shrinking ones included, after any step, with the 2 l coefficients.
struct cd_observer
{
	virtual void visit(int v, bool stepped, const double *alpha_beta, int l) = 0;
	virtual ~cd_observer() {}
};

// Dual coordinate descent; kernel_type 0 is linear mode (fills model_->w),
// any other value kernel mode (reads prob->Q, fills alpha and beta).
void solve_cd(const problem *prob, model *model_, double eps, int kernel_type,
              cd_observer *observer = nullptr);

// The prediction step of train: fills pre, pre_value and acc of model_
// (arrays allocated by the caller) and prints the accuracy line.
void predict(const problem *prob, const parameter *param, model *model_);

// Primal objective for the trust-region method.
class QUELB_fun : public function
{
public:
	QUELB_fun(const problem *prob);
	~QUELB_fun();

	double fun(double *w);
	void grad(double *w, double *g);
	void Hv(double *s, double *Hs);
	int get_nr_variable(void);

	void Xv(double *v, double *out);
	void subXv(double *v, double *out, int selector);
	void subXTv(double *v, double *out, int selector);

	std::unique_ptr<double[]> z;
	std::unique_ptr<double[]> lower_coef;
	std::unique_ptr<double[]> upper_coef;
	std::unique_ptr<int[]> lower_index;
	std::unique_ptr<int[]> upper_index;
	int lower_count;
	int upper_count;
	const problem *prob_ref;
	double C1;
	double C2;
};

// The trust-region branch of train: minimises QUELB_fun from w (n weights,
// overwritten with the result).
void run_trust_region(const problem *prob, const parameter *param, double *w);

#endif
