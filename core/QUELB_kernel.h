// Internals of the training core, shared by its files, the tests and the
// benchmark: messages, the random source, the solvers and the prediction
// step of train.  How each reports exhausted memory is said where it is
// declared: the solvers' work arrays come from operator new (std::bad_alloc,
// nothing leaked), the helpers of alloc.h return null, and train() turns
// either into a null model.
#ifndef QUELB_KERNEL_H
#define QUELB_KERNEL_H

#include "QUELB.h"
#include "dual_cd.h"
#include "messages.h"
#include "primal_objective.h"
#include "random_source.h"

// The prediction step of train: fills pre, pre_value and acc of model_
// (arrays allocated by the caller) and prints the accuracy line.  With a
// kernel it reads prob->Q_test, or, where the kernel stage left Q_test
// null, computes the kernel values it needs from the rows (kernel_predict.h);
// it may then throw std::bad_alloc.
void predict(const problem *prob, const parameter *param, model *model_);

#endif
