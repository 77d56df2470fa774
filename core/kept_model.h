// A trained model that outlives the training call: train once on labels of
// any number of classes, predict any number of test sets later, release it.
// Plain records and raw arrays (malloc/free), for the host modules, the
// command-line program and other language bindings alike.
//
// Classes.  Labels are finite real numbers; labels that compare equal are one
// class (-0 is class 0).  The classes are kept in ascending order in
// `label`, and the model solves `nr_problem` binary problems:
//  - labels that are all -1 or +1 (one of them may be absent): QUELB's own
//    binary problem, trained on the labels as they are; `label` is {-1, +1};
//  - two other labels: one problem, the larger label is the positive class
//    (+1), the smaller the negative (-1);
//  - a single class other than -1 or +1: one problem with every instance
//    positive; every prediction is that class;
//  - K > 2 classes: one-vs-rest, K problems, problem k puts class k (+1)
//    against all the others (-1), k in ascending label order.
// The problems train one after another in that order, each exactly as QUELB
// trains a binary problem (banner, solver output), drawing from the same
// random source (set_random_source, else rand()), so training K problems
// continues one random sequence just as K consecutive QUELB calls would.
// With K > 2 each problem is announced by a line "Class <label> against the
// rest (<k> of <K>)".  A kernel's values are computed once for all problems:
// problem k's signed matrix is the previous one with the rows and columns of
// the instances that changed sides multiplied by -1, which is exact.
//
// Prediction.  With one problem the label is the positive class when the
// decision value is >= 0 (either zero), else the negative class (a NaN gives
// the negative class), as QUELB predicts.  With K problems the class with the
// largest decision value wins, ties going to the smaller label; a NaN value
// never wins unless every value is NaN, and then the smallest label does.
//
// Exactness.  For labels -1/+1 the decision values have the bits of QUELB's
// prediction after the same training.  A kernel model keeps the training
// instances whose coefficient (alpha - beta) is not zero in at least one
// problem (`sv`, the support) and, apart from them, those whose coefficient
// is zero in every problem (`idle`).  QUELB's sum over all training instances
// adds, for an idle instance, a signed zero -- no change to a sum that began
// at +0.0 -- when its kernel value is finite, and NaN when it is not.  So
// prediction sums over the support alone when every kernel value of the
// test set with the idle instances is surely finite (kernel_bound.h, the
// rule QUELB's own prediction follows), and over support and idle instances
// together, in training order, otherwise.  Both go through QUELB's kernel
// prediction (kernel_predict.h), each kernel value computed once for all
// problems.  For data of ordinary size the idle instances are therefore
// never read, yet the bits stay.
#ifndef QUELB_KEPT_MODEL_H
#define QUELB_KEPT_MODEL_H

#include "QUELB.h"

struct kept_model
{
	parameter param;   // as trained; gamma is the value used (its default applied)
	double lambda, mu, theta;
	int n;             // features of the training set: w's length per problem
	int l;             // training instances
	int nr_class;      // classes, at least 1 (2 for QUELB's binary problem)
	double *label;     // nr_class labels, ascending
	int nr_problem;    // 1 when nr_class <= 2, else nr_class

	// Linear kernel: problem k's weights at w + k*n.  Null with a kernel.
	double *w;

	// A kernel (param.kernel_type 1..3); every field below is 0 or null with
	// the linear kernel.  Support instances, in training order:
	int nr_sv;
	feature_node **sv;       // nr_sv rows, pointing into sv_space
	feature_node *sv_space;  // the rows end to end, each ended by index -1
	double *sv_norm;         // dot(sv[m], sv[m])
	int *sv_index;           // training positions, 0-based, ascending
	int *sv_class;           // positions in label of their classes
	double *sv_coef;         // problem k's coefficient alpha - beta at sv_coef[k*nr_sv + m]
	// Idle instances (coefficient zero in every problem), in training order:
	int nr_idle;
	feature_node **idle;
	feature_node *idle_space;
	double *idle_norm;       // dot(idle[q], idle[q])
	int *idle_index;         // training positions, 0-based, ascending

	// The bias (kept_bias.h), linear kernel only: every instance had the
	// constant feature n+1 of value `bias` appended, whose weight in problem
	// k is bias_w[k].  bias 0 and bias_w null: no bias feature.
	double bias;
	double *bias_w;
	// Probability estimates (kept_probability.h): problem k's sigmoid
	// 1 / (1 + exp(prob_A[k] f + prob_B[k])) of its decision value f, for
	// nr_problem problems.  Both null when the model has none.
	double *prob_A;
	double *prob_B;
};

// Results of the operations below.
enum
{
	KEPT_OK = 0,
	KEPT_NO_MEMORY = -1,
	KEPT_BAD_LABEL = -2,   // a training label is NaN or infinite
	KEPT_BAD_KERNEL = -3   // kernel_type outside 0..3
};

// The most classes a model trained on l instances has: one per instance,
// and never fewer than the two of QUELB's binary problem.
inline int kept_model_most_classes(int l)
{
	return l > 2 ? l : 2;
}

// The one-line message of a result other than KEPT_OK, ending in a newline.
const char *kept_model_message(int status);

// Trains on the training set of prob: l, n, lambda, mu, theta, y (the
// labels), x, x_norm (dot(x[i], x[i])) and weights (null, or the weight of
// each instance in every binary problem) are read; the test fields, Q and
// Q_test are ignored.  param as the option parser leaves it (the gamma
// default is applied here).  Prints what QUELB prints for training and no
// accuracy line.  On KEPT_OK *out is a new model for free_kept_model;
// otherwise *out is null, nothing stays allocated and nothing was printed
// (a refused label or kernel) or training was abandoned (no memory).
int train_kept_model(const problem *prob, const parameter *param, kept_model **out);

// Decision values and labels of l_test test rows (ascending indices, each
// ended by index -1; feature indices above the model's n carry weight 0 in
// a linear model, and a model's bias feature follows feature n).  value
// holds nr_problem columns of l_test: problem k's
// value of test instance i at value[k*l_test + i]; predicted gets l_test
// labels.  Parallel over test instances (thread_count()), with the bits of
// one thread.  Prints nothing.  Returns KEPT_OK or KEPT_NO_MEMORY (then the
// outputs are incomplete).
int predict_kept_model(const kept_model *model_, const feature_node *const *t, int l_test,
                       double *predicted, double *value);

// The label chosen from one test instance's nr_problem decision values
// (values[k * stride] for problem k), by the rule above.
double kept_model_label(const kept_model *model_, const double *values, long stride);

// Counts the predictions that equal the true labels exactly and prints
// QUELB's accuracy line, "Accuracy = <percent>% (<correct>/<l>)", through
// the core's message sink.  Returns the accuracy as a fraction (NaN when l
// is 0).
double report_accuracy(const double *predicted, const double *truth, int l);
// The same line for `correct` right of l, counted elsewhere.
double report_accuracy_count(int correct, int l);

// An empty record (every count 0, every pointer null) from calloc, for
// readers that fill one field by field; null when memory ran out.
kept_model *new_kept_model();

// For readers that fill a record field by field (the host structure): the
// norms sv_norm and idle_norm from the rows, for arrays the reader
// allocated.  (check_kept_model in the model file library checks such a
// record.)
void compute_kept_norms(kept_model *model_);

// Releases every array of the model and the record itself; null is allowed.
void free_kept_model(kept_model *model_);

#endif
