// Records shared by the training core and the host gateway, and the core's
// public entry points.  Plain records of counts, doubles and raw arrays: a
// field that does not apply holds null.  Every array here is allocated with
// malloc and released with free.
#ifndef QUELB_H
#define QUELB_H

// One stored entry of a sparse row.  A row is a run of entries with strictly
// ascending 1-based `index`, ended by an entry whose index is -1 (its value
// is never read).
struct feature_node
{
	int index;
	double value;
};

// Training set, test set and everything derived from them.
struct problem
{
	int l;        // training instances
	int n;        // features (rows of the training matrix)
	int l_test;   // test instances
	double lambda, mu, theta;
	double *y;              // l labels, expected +1 or -1
	double *y_test;         // l_test labels
	feature_node **x;       // l row pointers
	feature_node **x_test;  // l_test row pointers
	// l*l, row-major, Q[i*l+j] = y_i*y_j*K(x_i,x_j); kernel only, and null
	// where build_kernel_matrices left the rows to the dual solver.
	double *Q;
	// l_test*l, row-major, Q_test[i*l+j] = y_j*K(t_i,x_j); kernel only, and
	// null where build_kernel_matrices left the values to the prediction.
	double *Q_test;
	double *x_norm;  // l squared row norms, always present
	// Set by build_kernel_matrices: 1 when every entry of Q (resp. every
	// test kernel value) is finite, which lets the dual solver and the
	// prediction skip terms whose coefficient is exactly zero (the solver
	// then also relies on Q being symmetric bit for bit, as the stage builds
	// it).  0 (unknown) always takes the full loop, so a problem filled by
	// hand needs no care here.
	int Q_finite;
	int Q_test_finite;
	// l instance weights c_i >= 0, each multiplying instance i's loss in
	// every solver; null weighs every instance 1 (and runs the unweighted
	// loops).  Borrowed: the record never releases it.
	const double *weights;
};

struct parameter
{
	int solver_type;  // 0 dual CD, 1 trust region, anything else SVRG
	int kernel_type;  // 0 linear, 1 polynomial, 2 RBF, 3 sigmoid
	int degree;
	double gamma;
	double coef0;
	double eps;
	int times;        // SVRG passes per outer iteration
};

struct model
{
	double acc;        // fraction of test instances predicted right
	double *pre;       // l_test predicted labels
	double *pre_value; // l_test decision values
	double *alpha;     // l values with a kernel, else null
	double *beta;      // l values with a kernel, else null
	double *w;         // n weights with the linear kernel, else null
};

// Sparse dot product of two ascending rows by merging on index.
double dot(const feature_node *px, const feature_node *py);

// With a kernel selected, a gamma that compares equal to 0.0 becomes 1/n
// (when n > 0).  NaN stays NaN; the linear kernel leaves gamma alone.
void apply_gamma_default(parameter *param, int n);

// Results of build_kernel_matrices.
enum
{
	KERNEL_OK = 0,
	KERNEL_NO_MEMORY = -1,  // Q, Q_test or the scratch array could not be allocated
	KERNEL_BAD_TYPE = -2,   // kernel_type outside 1..3
	KERNEL_OVER_BUDGET = -3 // the memory budget holds not even the rows training needs
};

// Fills prob->Q and prob->Q_test (and Q_finite, Q_test_finite) for the
// kernel of param.  Expects l, l_test, x, x_test, y and x_norm to be
// complete.  Where every test kernel value is surely finite (checked from
// bounds on the rows, kernel_bound.h), Q_test stays null and the
// prediction computes only the values it needs, with the same bits.
// nr_threads <= 0 means thread_count() (thread_count.h); the matrices are
// the same bit for bit whatever the thread count.  Where Q does not fit the
// kernel memory budget (kernel_memory.h), Q and Q_test stay null and the
// dual solver computes the rows of Q as it needs them, with the same bits.
// On failure nothing stays allocated and Q, Q_test are null.
int build_kernel_matrices(problem *prob, const parameter *param, int nr_threads = 0);

// Message sink of the training core on the calling thread; null selects
// standard output.  Each thread has its own, so trainings on two threads
// print each to its own sink.
void set_print_string_function(void (*print_func)(const char *));

// The pseudo-random source of the visiting-order shuffles (the dual solver
// and SVRG) on the calling thread: the C library's rand() unless set.  A
// caller that must not touch rand()'s process-wide state (or that trains on
// several threads at once) installs a source of its own with a state per
// thread.  Returns the previous source; null selects rand().
typedef int (*random_source)(void);
random_source set_random_source(random_source next);

// Trains on prob with param, predicts the test set and prints the accuracy.
// Returns a new model (record and arrays from malloc; release the arrays
// with free_and_destroy_model, then the record with free), or null when
// memory ran out.  Any other exception (from the message sink, say) passes
// through to the caller.  On either path nothing stays allocated.
model *train(const problem *prob, const parameter *param);

// The training part of train alone: the banner and the solver's output, no
// prediction and no accuracy line.  The model's pre and pre_value are null;
// the test fields of prob are not read.  Null when memory ran out.
model *train_without_prediction(const problem *prob, const parameter *param);

// Releases pre, pre_value and whichever of alpha, beta, w are present; the
// record itself stays with the caller.
void free_and_destroy_model(model *model_);

#endif
