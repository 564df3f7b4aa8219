// The rates the programs print, as functions of their counts and seconds: one place for each
// formula's constants and units, checked on hand-computed cases by rates_test.cpp.
#pragma once

// Megabytes as the reports count them: 10^6 bytes.
constexpr double megabytesOf(double bytes)
{
    return bytes / 1000000.0;
}

// Floating-point operations of one Linpack solve of order n: 2n^3/3 for the factorisation
// and 2n^2 for the solution.
constexpr double linpackOperations(int n)
{
    return (2.0e0 * (n * n * n)) / 3.0 + 2.0 * (n * n);
}

// Millions of floating-point operations per second.
constexpr double mflopsOf(double operations, double seconds)
{
    return operations / (1.0e6 * seconds);
}
