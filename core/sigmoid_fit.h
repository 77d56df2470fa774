// A sigmoid that turns decision values into probabilities,
//     P(y = +1 | f) = 1 / (1 + exp(A f + B)),
// fitted by maximum likelihood to decision values f_i with sides y_i (+1 or
// -1).  The targets are smoothed, (N+ + 1) / (N+ + 2) for the positives and
// 1 / (N- + 2) for the negatives, which keeps A and B finite on separable
// data and with one side absent.  Newton's method with a backtracking line
// search minimises the negative log-likelihood; log(1 + exp(z)) and the
// probabilities are evaluated without overflow.
#ifndef QUELB_SIGMOID_FIT_H
#define QUELB_SIGMOID_FIT_H

struct sigmoid
{
	double A, B;
};

// The sigmoid of the l decision values f and sides y (y[i] > 0 is the
// positive side).  NaN values are left out of the fit.  l = 0 gives A = 0,
// B = 0 (probability 1/2 everywhere).
sigmoid fit_sigmoid(const double *f, const double *y, int l);

// 1 / (1 + exp(A f + B)), without overflow for any A f + B.
double sigmoid_probability(const sigmoid &s, double f);

// The negative log-likelihood the fit minimises, for the tests.
double sigmoid_loss(const sigmoid &s, const double *f, const double *y, int l);

#endif
