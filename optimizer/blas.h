// The BLAS level-1 routines the optimizer uses (Fortran calling convention:
// every argument by address).  They are this project's own (blas.cpp), with
// the reference BLAS's results bit for bit, and hidden: every binary calls
// its own copy, so no BLAS the host or the machine loads (a threaded one
// among them) can take their place or change a result.
#ifndef QUELB_BLAS_H
#define QUELB_BLAS_H

#if defined(__ELF__)
#define QUELB_BLAS_PRIVATE __attribute__((visibility("hidden")))
#else
#define QUELB_BLAS_PRIVATE
#endif

extern "C" {
QUELB_BLAS_PRIVATE double dnrm2_(int *n, double *x, int *incx);
QUELB_BLAS_PRIVATE double ddot_(int *n, double *sx, int *incx, double *sy, int *incy);
QUELB_BLAS_PRIVATE void daxpy_(int *n, double *sa, double *sx, int *incx, double *sy, int *incy);
QUELB_BLAS_PRIVATE void dscal_(int *n, double *sa, double *sx, int *incx);
}

#endif
