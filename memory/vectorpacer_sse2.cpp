// The vector routines of vectorpacer in SSE2 intrinsics, for 64-bit PCs: each step loads four
// 128-bit vectors of x and four of y, combines them lane by lane and stores the four results
// into x, as the NEON routines do.
#include "vectorpacer_vector.h"

#include <emmintrin.h>

// Has the same name and signature as the NEON routine, so a program links one of the two files,
// not both. Element m is multiplied by c[m % 4]. As each step handles 16 elements whole, a count
// that is no multiple of 16 is in effect rounded up, and x and y would be accessed past count.
void floatvplusvxc(float* x, const float* y, const float* c, int count)
{
    // The unaligned load matters here: callers pass plain float arrays of four, which need not
    // start on a 16-byte boundary as _mm_load_ps would require.
    const __m128 c4 = _mm_loadu_ps(c);
    for (int i = 0; i < count; i += 16) {
        __m128 x0 = _mm_loadu_ps(x + i);
        __m128 x1 = _mm_loadu_ps(x + i + 4);
        __m128 x2 = _mm_loadu_ps(x + i + 8);
        __m128 x3 = _mm_loadu_ps(x + i + 12);
        const __m128 y0 = _mm_loadu_ps(y + i);
        const __m128 y1 = _mm_loadu_ps(y + i + 4);
        const __m128 y2 = _mm_loadu_ps(y + i + 8);
        const __m128 y3 = _mm_loadu_ps(y + i + 12);
        // SSE2 has no multiply-accumulate: the product is rounded, then added
        x0 = _mm_add_ps(x0, _mm_mul_ps(y0, c4));
        x1 = _mm_add_ps(x1, _mm_mul_ps(y1, c4));
        x2 = _mm_add_ps(x2, _mm_mul_ps(y2, c4));
        x3 = _mm_add_ps(x3, _mm_mul_ps(y3, c4));
        _mm_storeu_ps(x + i, x0);
        _mm_storeu_ps(x + i + 4, x1);
        _mm_storeu_ps(x + i + 8, x2);
        _mm_storeu_ps(x + i + 12, x3);
    }
}

// The four sums of a step cover elements i to i + 15 without overlap, so each x element receives
// its y exactly once per call. A second call adds y again to the stored result.
void floatvplusv(float* x, const float* y, int count)
{
    for (int i = 0; i < count; i += 16) {
        const __m128 x0 = _mm_loadu_ps(x + i);
        const __m128 x1 = _mm_loadu_ps(x + i + 4);
        const __m128 x2 = _mm_loadu_ps(x + i + 8);
        const __m128 x3 = _mm_loadu_ps(x + i + 12);
        const __m128 y0 = _mm_loadu_ps(y + i);
        const __m128 y1 = _mm_loadu_ps(y + i + 4);
        const __m128 y2 = _mm_loadu_ps(y + i + 8);
        const __m128 y3 = _mm_loadu_ps(y + i + 12);
        _mm_storeu_ps(x + i, _mm_add_ps(x0, y0));
        _mm_storeu_ps(x + i + 4, _mm_add_ps(x1, y1));
        _mm_storeu_ps(x + i + 8, _mm_add_ps(x2, y2));
        _mm_storeu_ps(x + i + 12, _mm_add_ps(x3, y3));
    }
}

// 128-bit integer vectors of four 32-bit lanes, loaded and stored without alignment
static inline __m128i load4(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Writes 16 bytes, that is p[0] to p[3], so stores four elements apart neither overlap nor leave a
// gap. The cast only meets the pointer type the intrinsic takes.
static inline void store4(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Both additions wrap modulo 2^32 in each lane, so the order of adding y and c cannot change the
// result, even when an intermediate sum overflows. Lane k gets c[k] in all four vectors.
void intvplusvplusc(int32_t* x, const int32_t* y, const int32_t* c, int count)
{
    const __m128i c4 = load4(c);
    for (int i = 0; i < count; i += 16) {
        const __m128i x0 = load4(x + i);
        const __m128i x1 = load4(x + i + 4);
        const __m128i x2 = load4(x + i + 8);
        const __m128i x3 = load4(x + i + 12);
        const __m128i y0 = load4(y + i);
        const __m128i y1 = load4(y + i + 4);
        const __m128i y2 = load4(y + i + 8);
        const __m128i y3 = load4(y + i + 12);
        store4(x + i, _mm_add_epi32(_mm_add_epi32(x0, y0), c4));
        store4(x + i + 4, _mm_add_epi32(_mm_add_epi32(x1, y1), c4));
        store4(x + i + 8, _mm_add_epi32(_mm_add_epi32(x2, y2), c4));
        store4(x + i + 12, _mm_add_epi32(_mm_add_epi32(x3, y3), c4));
    }
}

// Carries do not cross from one 32-bit lane to the next, so each element is an independent sum, as
// in the ordinary loop.
void intvplusv(int32_t* x, const int32_t* y, int count)
{
    for (int i = 0; i < count; i += 16) {
        const __m128i x0 = load4(x + i);
        const __m128i x1 = load4(x + i + 4);
        const __m128i x2 = load4(x + i + 8);
        const __m128i x3 = load4(x + i + 12);
        const __m128i y0 = load4(y + i);
        const __m128i y1 = load4(y + i + 4);
        const __m128i y2 = load4(y + i + 8);
        const __m128i y3 = load4(y + i + 12);
        store4(x + i, _mm_add_epi32(x0, y0));
        store4(x + i + 4, _mm_add_epi32(x1, y1));
        store4(x + i + 8, _mm_add_epi32(x2, y2));
        store4(x + i + 12, _mm_add_epi32(x3, y3));
    }
}
