/* Stand-in for the host's extension interface: the few operations the QUELB
 * modules call, over in-memory arrays (see hoststub.h for the test side).
 * Types follow Octave's header: mwSize and mwIndex are signed 64-bit, mxGetM
 * and mxGetN return size_t. */
#ifndef QUELB_HOSTSTUB_MEX_H
#define QUELB_HOSTSTUB_MEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstdbool>
extern "C" {
#else
#include <stdbool.h>
#endif

typedef struct mxArray_tag mxArray;
typedef int64_t mwSize;
typedef int64_t mwIndex;

typedef enum
{
	mxREAL = 0,
	mxCOMPLEX = 1
} mxComplexity;

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

bool mxIsDouble(const mxArray *pa);
bool mxIsSparse(const mxArray *pa);
bool mxIsChar(const mxArray *pa);
/* True for a double array given imaginary parts (hoststub::complex_copy). */
bool mxIsComplex(const mxArray *pa);
size_t mxGetM(const mxArray *pa);
size_t mxGetN(const mxArray *pa);
double *mxGetPr(const mxArray *pa);
mwIndex *mxGetIr(const mxArray *pa);
mwIndex *mxGetJc(const mxArray *pa);
mwSize mxGetNzmax(const mxArray *pa);
/* Copies a character array (column order) into buf: at most buflen - 1
 * characters and a terminator.  Returns 0 when all of it fitted, 1 when it
 * did not or when pa holds no characters (buf is then left alone). */
int mxGetString(const mxArray *pa, char *buf, mwSize buflen);
/* A new zero-filled real array; null when it cannot be had. */
mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
/* A new real sparse m-by-n array with room for nzmax entries (at least
 * one, as real hosts make it): jc all 0, ir and pr zero-filled; null when
 * it cannot be had. */
mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag);
/* Structure arrays: a new m-by-n structure with the given fields, each
 * empty (null); null when it cannot be had. */
mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **fieldnames);
bool mxIsStruct(const mxArray *pa);
/* The value of a field of element i (column order), or null when pa is no
 * structure, has no such field or i is out of range. */
mxArray *mxGetField(const mxArray *pa, mwIndex i, const char *fieldname);
/* Makes value (an array of its own, or null) the field's value; the
 * structure owns it from then on, and releases the value it held. */
void mxSetField(mxArray *pa, mwIndex i, const char *fieldname, mxArray *value);
/* Releases an array; during a call, one the module created and has not
 * handed on. */
void mxDestroyArray(mxArray *pa);
/* Ends the call with an error carrying the text (a real host unwinds the
 * module's frames; so does the stand-in, with an exception that its call
 * protocol catches).  Never returns. */
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void mexErrMsgTxt(const char *text);
int mexPrintf(const char *fmt, ...)
#if defined(__GNUC__)
	__attribute__((format(printf, 1, 2)))
#endif
	;

#ifdef __cplusplus
}
#endif

#endif
