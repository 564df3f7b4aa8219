// daxpy of the NEON-intrinsics build: a scalar head of n mod 4 elements, then four lanes at a
// time with a separate multiply and add, loads and stores needing no alignment.
#include "linpack_kernels.h"

#include <arm_neon.h>

void daxpy(int n, Real da, const Real dx[], int incx, Real dy[], int incy)
{
    if (n <= 0) return;
    if (da == 0.0f) return;
    if (incx != 1 || incy != 1) {
        daxpyUnrolled(n, da, dx, incx, dy, incy);
        return;
    }

    int m = n % 4;
    for (int i = 0; i < m; i++) dy[i] = dy[i] + da * dx[i];
    if (n < 4) return;

    float32x4_t scale = vdupq_n_f32(da);
    for (int i = m; i < n; i += 4) {
        float32x4_t x4 = vld1q_f32(&dx[i]);
        float32x4_t y4 = vld1q_f32(&dy[i]);
        vst1q_f32(&dy[i], vaddq_f32(y4, vmulq_f32(x4, scale)));
    }
}
