// The vector routines of vectorpacer in NEON intrinsics: each step loads four 128-bit vectors
// of x and four of y, combines them lane by lane and stores the four results into x.
#include "vectorpacer_vector.h"

#include <arm_neon.h>

// Lane k of every vector takes c[k], so element m is multiplied by c[m % 4]. The loop tests only
// the start of a step: count 48 runs i = 0, 16, 32 and ends at element 47, but count 20 would run
// a second full step and store as far as element 31. A count of zero or less stores nothing.
void floatvplusvxc(float* x, const float* y, const float* c, int count)
{
    // Loaded once, before the loop, because the four multipliers stay the same for all steps.
    const float32x4_t c4 = vld1q_f32(c);
    for (int i = 0; i < count; i += 16) {
        float32x4_t x0 = vld1q_f32(x + i);
        float32x4_t x1 = vld1q_f32(x + i + 4);
        float32x4_t x2 = vld1q_f32(x + i + 8);
        float32x4_t x3 = vld1q_f32(x + i + 12);
        const float32x4_t y0 = vld1q_f32(y + i);
        const float32x4_t y1 = vld1q_f32(y + i + 4);
        const float32x4_t y2 = vld1q_f32(y + i + 8);
        const float32x4_t y3 = vld1q_f32(y + i + 12);
        x0 = vmlaq_f32(x0, y0, c4);  // VMLA: the product is rounded before the add
        x1 = vmlaq_f32(x1, y1, c4);
        x2 = vmlaq_f32(x2, y2, c4);
        x3 = vmlaq_f32(x3, y3, c4);
        vst1q_f32(x + i, x0);
        vst1q_f32(x + i + 4, x1);
        vst1q_f32(x + i + 8, x2);
        vst1q_f32(x + i + 12, x3);
    }
}

// x is both operand and result, so repeated calls accumulate: from x = 0 and y = 1, n calls leave
// n in each element. At 16,777,216 the sum stops growing, since adding 1.0f there rounds back to
// the same float.
void floatvplusv(float* x, const float* y, int count)
{
    for (int i = 0; i < count; i += 16) {
        const float32x4_t x0 = vld1q_f32(x + i);
        const float32x4_t x1 = vld1q_f32(x + i + 4);
        const float32x4_t x2 = vld1q_f32(x + i + 8);
        const float32x4_t x3 = vld1q_f32(x + i + 12);
        const float32x4_t y0 = vld1q_f32(y + i);
        const float32x4_t y1 = vld1q_f32(y + i + 4);
        const float32x4_t y2 = vld1q_f32(y + i + 8);
        const float32x4_t y3 = vld1q_f32(y + i + 12);
        vst1q_f32(x + i, vaddq_f32(x0, y0));
        vst1q_f32(x + i + 4, vaddq_f32(x1, y1));
        vst1q_f32(x + i + 8, vaddq_f32(x2, y2));
        vst1q_f32(x + i + 12, vaddq_f32(x3, y3));
    }
}

// Adds y first and then the lane's c. With x = 0 and y = 1, a call with c = 6400 leaves 6401 and a
// following one with c = -6400 leaves 2, which is how paired passes keep x small.
void intvplusvplusc(int32_t* x, const int32_t* y, const int32_t* c, int count)
{
    const int32x4_t c4 = vld1q_s32(c);
    for (int i = 0; i < count; i += 16) {
        const int32x4_t x0 = vld1q_s32(x + i);
        const int32x4_t x1 = vld1q_s32(x + i + 4);
        const int32x4_t x2 = vld1q_s32(x + i + 8);
        const int32x4_t x3 = vld1q_s32(x + i + 12);
        const int32x4_t y0 = vld1q_s32(y + i);
        const int32x4_t y1 = vld1q_s32(y + i + 4);
        const int32x4_t y2 = vld1q_s32(y + i + 8);
        const int32x4_t y3 = vld1q_s32(y + i + 12);
        vst1q_s32(x + i, vaddq_s32(vaddq_s32(x0, y0), c4));
        vst1q_s32(x + i + 4, vaddq_s32(vaddq_s32(x1, y1), c4));
        vst1q_s32(x + i + 8, vaddq_s32(vaddq_s32(x2, y2), c4));
        vst1q_s32(x + i + 12, vaddq_s32(vaddq_s32(x3, y3), c4));
    }
}

// Lanes wrap around on overflow instead of saturating: 2147483647 plus 1 becomes -2147483648.
void intvplusv(int32_t* x, const int32_t* y, int count)
{
    for (int i = 0; i < count; i += 16) {
        const int32x4_t x0 = vld1q_s32(x + i);
        const int32x4_t x1 = vld1q_s32(x + i + 4);
        const int32x4_t x2 = vld1q_s32(x + i + 8);
        const int32x4_t x3 = vld1q_s32(x + i + 12);
        const int32x4_t y0 = vld1q_s32(y + i);
        const int32x4_t y1 = vld1q_s32(y + i + 4);
        const int32x4_t y2 = vld1q_s32(y + i + 8);
        const int32x4_t y3 = vld1q_s32(y + i + 12);
        vst1q_s32(x + i, vaddq_s32(x0, y0));
        vst1q_s32(x + i + 4, vaddq_s32(x1, y1));
        vst1q_s32(x + i + 8, vaddq_s32(x2, y2));
        vst1q_s32(x + i + 12, vaddq_s32(x3, y3));
    }
}
