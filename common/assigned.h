// Assignment rounding: a computed value stored in a variable is rounded to the variable's
// type even where the processor evaluates expressions in more precision (x87).
#pragma once

// Where expressions are evaluated in more than their type's precision (x87), an assignment to
// a variable must still round to that type, as C's standard excess-precision rule says. g++ 12
// keeps that rule for C only and may leave an assigned value unrounded in a register, so
// values assigned from a computation go through memory here; expressions stay extended.
// Array elements in memory always round, being stored, but an optimiser may keep a local
// array in registers.
template <class T>
inline T assigned(T value)
{
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ > 0
    volatile T stored = value;
    return stored;
#else
    return value;
#endif
}
