// Rounding of assigned values to their declared type where expressions are evaluated in more
// precision than that (x87), shared by the programs whose results depend on it.
#pragma once

// Where expressions are evaluated in more than the working precision (x87), an assignment to a
// variable must still round to the working precision, as C's standard excess-precision rule
// says. g++ 12 keeps that rule for C only and may leave an assigned value unrounded in a
// register, so values assigned from a computation go through memory here. Elsewhere this is
// the value itself.
template <typename T>
inline T assigned(T value)
{
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ > 0
    volatile T stored = value;
    return stored;
#else
    return value;
#endif
}
