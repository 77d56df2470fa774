// The reference BLAS level-1 routines the optimizer uses (Fortran calling
// convention: every argument by address).  Linked from the system's BLAS.
#ifndef QUELB_BLAS_H
#define QUELB_BLAS_H

extern "C" {
double dnrm2_(int *n, double *x, int *incx);
double ddot_(int *n, double *sx, int *incx, double *sy, int *incy);
void daxpy_(int *n, double *sa, double *sx, int *incx, double *sy, int *incy);
void dscal_(int *n, double *sa, double *sx, int *incx);
}

#endif
