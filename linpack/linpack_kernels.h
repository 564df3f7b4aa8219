// The Linpack routines in the working precision of the build: generator, BLAS level-1
// operations, LU factorisation and solve, residual product and machine epsilon.
#pragma once

#include "assigned.h"

#if defined(LINPACK_SINGLE) && LINPACK_SINGLE
using Real = float;
constexpr const char* precisionWord = "Single";
#else
using Real = double;
constexpr const char* precisionWord = "Double";
#endif

// Assignments round to the working precision on x87 too: see assigned.h. Array elements
// always do, being stored.

// Fills the n x n matrix a (leading dimension lda) and the right-hand side b whose exact
// solution is all ones; *norma gets the largest element value.
void matgen(Real a[], int lda, int n, Real b[], Real* norma);
// LU factorisation with partial pivoting; *info is 0 or the last column with a zero pivot.
void dgefa(Real a[], int lda, int n, int ipvt[], int* info);
// Solves the factored system; job 0 is the untransposed solve, the only one used.
void dgesl(Real a[], int lda, int n, const int ipvt[], Real b[], int job);
// dy = dy + da * dx
void daxpy(int n, Real da, const Real dx[], int incx, Real dy[], int incy);
// The unrolled scalar form of daxpy, which every build except the NEON one uses.
void daxpyUnrolled(int n, Real da, const Real dx[], int incx, Real dy[], int incy);
// dx = da * dx
void dscal(int n, Real da, Real dx[], int incx);
// Index of the first element of largest absolute value, -1 for an empty vector.
int idamax(int n, const Real dx[], int incx);
// y = y + m x for m of n1 rows and n2 columns stored with leading dimension ldm.
void dmxpy(int n1, Real y[], int n2, int ldm, const Real x[], const Real m[]);
// Machine epsilon of the working precision times |x|.
Real epslon(Real x);
