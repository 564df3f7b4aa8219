// The Linpack routines in the working precision of the build, in the unrolled form of the
// benchmark: daxpy by four, dscal by five, dmxpy by sixteen columns.
#include "linpack_kernels.h"

#include <cmath>

// Factors and solves dense linear systems stored by column, element (i, j) at a[lda * j + i], and
// supplies the test matrix, the residual product and the rounding unit used around that. dgefa
// finds each pivot with idamax, scales the column below it with dscal and updates the columns to
// its right with daxpy, leaving both factors in a and the row swaps in ipvt. dgesl reads that a
// and ipvt, so it has to run after dgefa, and it overwrites b with the solution. A caller that
// wants a residual from dmxpy therefore needs a fresh copy of the matrix and right-hand side. No
// state survives between calls.
static constexpr Real ZERO = 0;
static constexpr Real ONE = 1;

void matgen(Real a[], int lda, int n, Real b[], Real* norma)
{
    int init = 1325;
    *norma = 0;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            // init stays odd, since an odd product reduced by an even modulus is odd, so the
            // sequence never falls to 0. The product stays below 3125 * 65536, which fits a 32-bit
            // int. The first step gives 4140625 % 65536 = 11857, stored as (11857 - 32768) /
            // 16384, about -1.276.
            init = 3125 * init % 65536;
            a[lda * j + i] = (init - 32768.0) / 16384.0;
            *norma = (a[lda * j + i] > *norma) ? a[lda * j + i] : *norma;
        }
    }
    for (int i = 0; i < n; i++) b[i] = ZERO;
    // Going column by column follows the storage order while each b[i] gathers the sum of its row.
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) b[i] = b[i] + a[lda * j + i];
}

void daxpyUnrolled(int n, Real da, const Real dx[], int incx, Real dy[], int incy)
{
    if (n <= 0) return;
    // Leaves dy untouched even where dx holds NaN or infinity, and spares dgefa the work for a
    // zero multiplier.
    if (da == ZERO) return;

    if (incx != 1 || incy != 1) {
        // A negative step starts at the far end so that the indices stay non-negative: n = 4 with
        // incx = -2 visits 6, 4, 2, 0.
        int ix = (incx < 0) ? (-n + 1) * incx : 0;
        int iy = (incy < 0) ? (-n + 1) * incy : 0;
        for (int i = 0; i < n; i++) {
            dy[iy] = dy[iy] + da * dx[ix];
            ix += incx;
            iy += incy;
        }
        return;
    }

    int m = n % 4;
    if (m != 0) {
        for (int i = 0; i < m; i++) dy[i] = dy[i] + da * dx[i];
        if (n < 4) return;
    }
    // The head has taken the n % 4 leftover elements, so whole groups remain: n = 7 does 0 to 2
    // singly, then 3 to 6 here.
    for (int i = m; i < n; i = i + 4) {
        dy[i] = dy[i] + da * dx[i];
        dy[i + 1] = dy[i + 1] + da * dx[i + 1];
        dy[i + 2] = dy[i + 2] + da * dx[i + 2];
        dy[i + 3] = dy[i + 3] + da * dx[i + 3];
    }
}

#if !(defined(LINPACK_NEON_DAXPY) && LINPACK_NEON_DAXPY)
void daxpy(int n, Real da, const Real dx[], int incx, Real dy[], int incy)
{
    daxpyUnrolled(n, da, dx, incx, dy, incy);
}
#endif

void dscal(int n, Real da, Real dx[], int incx)
{
    if (n <= 0) return;

    if (incx != 1) {
        // The bound is in array positions, not elements: n = 3 with incx = 2 gives 6 and scales
        // positions 0, 2 and 4.
        int nincx = n * incx;
        for (int i = 0; i < nincx; i = i + incx) dx[i] = da * dx[i];
        return;
    }

    int m = n % 5;
    if (m != 0) {
        for (int i = 0; i < m; i++) dx[i] = da * dx[i];
        if (n < 5) return;
    }
    for (int i = m; i < n; i = i + 5) {
        dx[i] = da * dx[i];
        dx[i + 1] = da * dx[i + 1];
        dx[i + 2] = da * dx[i + 2];
        dx[i + 3] = da * dx[i + 3];
        dx[i + 4] = da * dx[i + 4];
    }
}

int idamax(int n, const Real dx[], int incx)
{
    if (n < 1) return -1;
    if (n == 1) return 0;

    int itemp = 0;
    Real dmax;
    if (incx != 1) {
        int ix = 0;
        dmax = std::fabs(dx[0]);
        ix = ix + incx;
        for (int i = 1; i < n; i++) {
            // The strict comparison keeps the earlier of equal magnitudes. The result is the
            // element count i, not the array position ix.
            if (std::fabs(dx[ix]) > dmax) {
                itemp = i;
                dmax = std::fabs(dx[ix]);
            }
            ix = ix + incx;
        }
        return itemp;
    }
    dmax = std::fabs(dx[0]);
    for (int i = 1; i < n; i++) {
        if (std::fabs(dx[i]) > dmax) {
            itemp = i;
            dmax = std::fabs(dx[i]);
        }
    }
    return itemp;
}

void dgefa(Real a[], int lda, int n, int ipvt[], int* info)
{
    *info = 0;
    int nm1 = n - 1;
    for (int k = 0; k < nm1; k++) {
        int kp1 = k + 1;

        // find the pivot index l
        int l = idamax(n - k, &a[lda * k + k], 1) + k;
        // idamax counts from the diagonal, hence the added k: a result of 1 at k = 2 means row 3.
        // The row is stored even without a swap, because dgesl reads an entry for each step.
        ipvt[k] = l;

        // a zero pivot means this column is already triangularised
        if (a[lda * k + l] == ZERO) {
            *info = k;
            // Skipping the step avoids dividing by the zero pivot; later columns are still
            // factored.
            continue;
        }

        // interchange if necessary
        Real t;
        if (l != k) {
            t = a[lda * k + l];
            a[lda * k + l] = a[lda * k + k];
            a[lda * k + k] = t;
        }

        // compute the multipliers
        t = assigned(-ONE / a[lda * k + k]);
        // The multipliers are stored negated, so the elimination below and the one in dgesl can
        // add through daxpy instead of subtracting.
        dscal(n - (k + 1), t, &a[lda * k + k + 1], 1);

        // row elimination with column indexing
        for (int j = kp1; j < n; j++) {
            // The row swap reaches column j only now, just before its update. Multipliers of
            // earlier columns are not swapped, so dgesl has to interleave its swaps with the
            // elimination in the same order.
            t = a[lda * j + l];
            if (l != k) {
                a[lda * j + l] = a[lda * j + k];
                a[lda * j + k] = t;
            }
            daxpy(n - (k + 1), t, &a[lda * k + k + 1], 1, &a[lda * j + k + 1], 1);
        }
    }
    // The last column has nothing below its diagonal, so it pivots on itself; this needs n of at
    // least 1.
    ipvt[n - 1] = n - 1;
    if (a[lda * (n - 1) + (n - 1)] == ZERO) *info = n - 1;
}

void dgesl(Real a[], int lda, int n, const int ipvt[], Real b[], int job)
{
    int nm1 = n - 1;
    if (job != 0) {
        // solve trans(a) * x = b: first trans(u) * y = b, then trans(l) * x = y
        for (int k = 0; k < n; k++) {
            // Columns of a are rows of its transpose, so each step is a dot product down one
            // stored column.
            Real t = ZERO;
            for (int i = 0; i < k; i++) t = t + a[lda * k + i] * b[i];
            b[k] = (b[k] - t) / a[lda * k + k];
        }
        for (int kb = 1; kb < n; kb++) {
            int k = n - (kb + 1);
            Real t = ZERO;
            for (int i = k + 1; i < n; i++) t = t + a[lda * k + i] * b[i];
            // The stored multipliers are negated, hence the plus sign. Steps run backwards and
            // swap after the update, the reverse of the untransposed solve.
            b[k] = b[k] + t;
            int l = ipvt[k];
            if (l != k) {
                t = b[l];
                b[l] = b[k];
                b[k] = t;
            }
        }
        return;
    }

    // solve l * y = b
    for (int k = 0; k < nm1; k++) {
        // The swap must precede the update, as t has to be the pivot row's value that the
        // multipliers of column k apply to.
        int l = ipvt[k];
        Real t = b[l];
        if (l != k) {
            b[l] = b[k];
            b[k] = t;
        }
        daxpy(n - (k + 1), t, &a[lda * k + k + 1], 1, &b[k + 1], 1);
    }

    // now solve u * x = y
    for (int kb = 0; kb < n; kb++) {
        int k = n - (kb + 1);
        b[k] = assigned(b[k] / a[lda * k + k]);
        Real t = -b[k];
        // Takes the solved unknown out of the k rows above it; at k = 0 the count is zero and
        // daxpy returns at once.
        daxpy(k, t, &a[lda * k + 0], 1, &b[0], 1);
    }
}

void dmxpy(int n1, Real y[], int n2, int ldm, const Real x[], const Real m[])
{
    // cleanup odd vector
    int j = n2 % 2;
    if (j >= 1) {
        // From here j is the last column of the group being added. The cleanups take the leading
        // columns, smallest group first: n2 = 23 adds column 0, then 1 and 2, then 3 to 6, and
        // leaves 7 to 22 to the main loop.
        j = j - 1;
        for (int i = 0; i < n1; i++) y[i] = (y[i]) + x[j] * m[ldm * j + i];
    }

    // cleanup odd group of two vectors
    j = n2 % 4;
    if (j >= 2) {
        j = j - 1;
        for (int i = 0; i < n1; i++)
            y[i] = ((y[i]) + x[j - 1] * m[ldm * (j - 1) + i]) + x[j] * m[ldm * j + i];
    }

    // cleanup odd group of four vectors
    j = n2 % 8;
    if (j >= 4) {
        j = j - 1;
        for (int i = 0; i < n1; i++)
            y[i] = ((((y[i]) + x[j - 3] * m[ldm * (j - 3) + i]) + x[j - 2] * m[ldm * (j - 2) + i])
                    + x[j - 1] * m[ldm * (j - 1) + i])
                   + x[j] * m[ldm * j + i];
    }

    // cleanup odd group of eight vectors
    j = n2 % 16;
    if (j >= 8) {
        j = j - 1;
        for (int i = 0; i < n1; i++)
            y[i] = ((((((((y[i]) + x[j - 7] * m[ldm * (j - 7) + i]) + x[j - 6] * m[ldm * (j - 6) + i])
                        + x[j - 5] * m[ldm * (j - 5) + i])
                       + x[j - 4] * m[ldm * (j - 4) + i])
                      + x[j - 3] * m[ldm * (j - 3) + i])
                     + x[j - 2] * m[ldm * (j - 2) + i])
                    + x[j - 1] * m[ldm * (j - 1) + i])
                   + x[j] * m[ldm * j + i];
    }

    // main loop - groups of sixteen vectors
    int jmin = (n2 % 16) + 16;
    // Starts at the last column of the first full group. With n2 below 16 the start is n2 + 15, so
    // the loop does not run.
    for (j = jmin - 1; j < n2; j = j + 16) {
        for (int i = 0; i < n1; i++)
            y[i] = ((((((((((((((((y[i]) + x[j - 15] * m[ldm * (j - 15) + i])
                                 + x[j - 14] * m[ldm * (j - 14) + i])
                                + x[j - 13] * m[ldm * (j - 13) + i])
                               + x[j - 12] * m[ldm * (j - 12) + i])
                              + x[j - 11] * m[ldm * (j - 11) + i])
                             + x[j - 10] * m[ldm * (j - 10) + i])
                            + x[j - 9] * m[ldm * (j - 9) + i])
                           + x[j - 8] * m[ldm * (j - 8) + i])
                          + x[j - 7] * m[ldm * (j - 7) + i])
                         + x[j - 6] * m[ldm * (j - 6) + i])
                        + x[j - 5] * m[ldm * (j - 5) + i])
                       + x[j - 4] * m[ldm * (j - 4) + i])
                      + x[j - 3] * m[ldm * (j - 3) + i])
                     + x[j - 2] * m[ldm * (j - 2) + i])
                    + x[j - 1] * m[ldm * (j - 1) + i])
                   + x[j] * m[ldm * j + i];
    }
}

Real epslon(Real x)
{
    // the smallest eps with 1 + eps != 1, found through 4/3 whose last bit is rounded
    Real a = 4.0e0 / 3.0e0;
    Real eps = ZERO;
    // In binary 4/3 is inexact, off by a third of the last bit. Subtracting 1 is exact and
    // tripling magnifies the error to one whole bit, so c misses 1 by eps: 2 to the power -52 in
    // double.
    while (eps == ZERO) {
        Real b = assigned(a - ONE);
        Real c = assigned(b + b + b);
        // The absolute value is needed because 4/3 rounds down in double, giving c below 1, but up
        // in float, giving c above 1.
        eps = assigned(std::fabs(c - ONE));
    }
    return eps * std::fabs(x);
}
