// The four vector routines of vectorpacer, in NEON or in SSE2 intrinsics (one leaf file
// each): over count elements (a multiple of 16) of x and y, 16 elements per step in four
// vectors of four lanes, results stored back into x.
#pragma once

#include <cstdint>

// x = x + y * c, single precision, multiply then accumulate; c holds one multiplier per lane.
void floatvplusvxc(float* x, const float* y, const float* c, int count);
// x = x + y, single precision.
void floatvplusv(float* x, const float* y, int count);
// x = x + y + c, 32-bit integers; c holds one addend per lane.
void intvplusvplusc(int32_t* x, const int32_t* y, const int32_t* c, int count);
// x = x + y, 32-bit integers.
void intvplusv(int32_t* x, const int32_t* y, int count);
