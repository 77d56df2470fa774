// Probability estimates of a kept model (kept_model.h).
//
// Each binary problem k gets a sigmoid (sigmoid_fit.h) fitted to decision
// values from a 5-fold cross-validation of that problem on the training
// set: every fold is trained exactly as the problem itself (same options,
// parameters and solver) on the other four and predicts its own instances.
// The folds keep each class spread evenly: the instances of every class,
// in an order shuffled by a fixed-seed generator, are dealt to the folds in
// turn.  The cross-validation's trainings print nothing and draw their
// shuffles from a generator of their own, seeded afresh at every call: so
// the same training set gives the same sigmoids, and neither the model's
// own training nor anything later sees a different random sequence.
//
// Probabilities, nr_class per test instance in ascending label order: with
// one problem P(positive class) = the sigmoid of the decision value and the
// negative class 1 - P (a single class: 1); with K problems each problem's
// sigmoid of its class, divided by their sum.
#ifndef QUELB_KEPT_PROBABILITY_H
#define QUELB_KEPT_PROBABILITY_H

#include "kept_model.h"

// Number of folds of the cross-validation.
const int probability_folds = 5;

// Fits the sigmoids of the trained model m on the training set it was
// trained on (prob as for train_kept_model) and sets m->prob_A and
// m->prob_B.  Returns KEPT_OK or KEPT_NO_MEMORY (m is then unchanged).  A
// training check (training_check.h) that throws passes through, m
// unchanged and nothing else left allocated.
int fit_kept_probability(const problem *prob, kept_model *m);

// train_kept_model, then fit_kept_probability when `probability` is set;
// on a failure or a throwing training check, no model is left.
int train_kept_model_probability(const problem *prob, const parameter *param, bool probability,
                                 kept_model **out);

// The probabilities of l_test instances from their decision values (laid
// out as predict_kept_model leaves them): class c of instance i at
// out[c*l_test + i].  The model must hold sigmoids.
void kept_model_probabilities(const kept_model *m, const double *value, int l_test, double *out);

// predict_kept_model and the probabilities (out as above), which needs the
// decision values: value may be null, then a scratch array is used.
int predict_kept_probability(const kept_model *m, const feature_node *const *t, int l_test, double *predicted,
                             double *value, double *out);

#endif
