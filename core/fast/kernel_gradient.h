// The dual solver's fast kernel-mode gradient sums: they leave out the
// terms whose coefficient is exactly zero, from a bitmap or from a compact
// copy of Q's columns, with the bits of the full loop.
#ifndef QUELB_FAST_KERNEL_GRADIENT_H
#define QUELB_FAST_KERNEL_GRADIENT_H

#include "dual_cd.h"

// The sums train uses.  They skip terms only when prob->Q_finite is set
// (and then rely on Q being symmetric bit for bit, as the kernel stage
// builds it); otherwise they are the plain full loop.
std::unique_ptr<dual_gradient> fast_dual_gradient(const problem *prob, const double *alpha_beta);

#endif
