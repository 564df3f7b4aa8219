// Elapsed seconds between two readings of a clock: the difference is taken in whole
// nanoseconds or microseconds and converted to seconds once, so that equal readings give
// exactly zero and a later reading never less than an earlier one, whatever precision the
// build's floating point evaluates in.
#pragma once

#include <ctime>
#include <sys/time.h>

inline long long wholeNanoseconds(const timespec& reading)
{
    return static_cast<long long>(reading.tv_sec) * 1000000000LL + reading.tv_nsec;
}

inline long long wholeMicroseconds(const timeval& reading)
{
    return static_cast<long long>(reading.tv_sec) * 1000000LL + reading.tv_usec;
}

inline double secondsBetween(const timespec& from, const timespec& to)
{
    return static_cast<double>(wholeNanoseconds(to) - wholeNanoseconds(from)) / 1e9;
}

inline double secondsBetween(const timeval& from, const timeval& to)
{
    return static_cast<double>(wholeMicroseconds(to) - wholeMicroseconds(from)) / 1e6;
}
