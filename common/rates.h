// The rates the programs print, as functions of their counts and seconds: one place for each
// formula's constants and units, checked on hand-computed cases by rates_test.cpp.
#pragma once

#include "assigned.h"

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

// ---- Whetstone, Dhrystone and Livermore: per-section and per-kernel rates and ratings ----

// Whetstone's sections N1 to N8 (element 0 unused): inner iterations per pass are weight x the
// size factor (N1 runs ten times as many, its time divided by 10; N5 one fewer), each counted
// as the given operations (N1's update of four elements 16, N2's six of them 96, N4's
// integer arithmetic 15, N5's two trigonometric expressions 26).
struct WhetstoneSection {
    int weight;
    int operations;
};
inline constexpr WhetstoneSection whetstoneSections[9] = {
    {0, 0}, {12, 16}, {14, 96}, {345, 3}, {210, 15}, {32, 26}, {899, 6}, {616, 3}, {93, 4}};

// Operations counted in a section (1 to 8) over the given passes: the count of one pass times
// the passes, a single-precision product.
inline float whetstoneOperations(int section, int sizeFactor, int passes)
{
    const WhetstoneSection& s = whetstoneSections[section];
    return (float)(s.weight * sizeFactor * s.operations) * (float)passes;
}

// Millions of operations per second of a Whetstone section, its MFLOPS or MOPS, in single
// precision (the million times the seconds rounded to single first where the processor
// computes in single); 0 for a time of 0 or less.
inline float whetstoneRate(float operations, float seconds)
{
    if (seconds > 0) return assigned<float>(operations / (1000000L * seconds));
    return 0;
}

// Millions of Whetstone instructions per second: one pass of inner counts weight x 100 is ten
// million instructions; 0 for a time of 0 or less.
inline float mwipsOf(int passes, int sizeFactor, float seconds)
{
    if (seconds > 0) return assigned<float>((float)passes * (float)sizeFactor / (seconds * 10));
    return 0;
}

// Dhrystone: microseconds of one run of a batch of runs that took the given seconds.
constexpr double microsecondsPerRun(double seconds, int runs)
{
    return seconds * 1000000.0 / (double)runs;
}

// Nanoseconds of the same time given in microseconds.
constexpr double nanosecondsOf(double microseconds)
{
    return microseconds * 1000;
}

// Dhrystone runs per second.
constexpr double dhrystonesPerSecond(int runs, double seconds)
{
    return (double)runs / seconds;
}

// VAX MIPS: Dhrystones per second over the VAX 11/780's 1757, the machine rated 1 MIPS.
constexpr double vaxMipsOf(double runsPerSecond)
{
    return runsPerSecond / 1757.0;
}

// Livermore Loops: floating-point operations per inner iteration of kernels 1 to 24 (element
// 0, the overhead measurement, counts none).
inline constexpr int livermoreFlopsPerIteration[25] = {
    0, 5, 4, 2, 2, 2, 2, 16, 36, 17, 9, 1, 1, 7, 11, 33, 10, 9, 44, 6, 26, 2, 17, 11, 1};

// Inner iterations of one outer loop of a Livermore kernel (1 to 24, not 16, which counts its
// own) over span n, the divisions truncating.
constexpr int livermoreIterations(int kernel, int n)
{
    switch (kernel) {
    case 2:
        return n - 4;
    case 4:
        return 3 * ((n - 5) / 5) + 3;
    case 5:
    case 11:
    case 24:
        return n - 1;
    case 6:
        return n * ((n - 1) / 2);
    case 8:
        return 2 * n - 2;
    case 15:
    case 18:
    case 23:
        return 5 * n - 5;
    case 21:
        return 625 * n;
    default:
        return n;
    }
}

// Operations of one repetition of a kernel: outer loops x iterations, an integer product
// converted to double, times the operations per iteration.
constexpr double livermoreRepetitionOps(int loops, int iterations, double flopsPerIteration)
{
    return static_cast<double>(loops * iterations) * flopsPerIteration;
}

// Operations of one repetition of kernel 16, the Monte Carlo search: 10 per distance
// evaluation (k3) and 2 per probe step (k2), whatever the loops.
constexpr double livermoreSearchOps(int k2, int k3)
{
    return 10.0 * k3 + 2.0 * k2;
}

// Operations of a kernel's timed run of the given repetitions.
constexpr double livermoreRunOps(int repeats, double repetitionOps)
{
    return repeats * repetitionOps;
}

// MFLOPS of a Livermore kernel: its operations in millions, then over its seconds.
constexpr double livermoreMflops(double operations, double seconds)
{
    return operations / 1000000.0 / seconds;
}

// Seconds of one outer loop's bookkeeping, from the seconds of the given loops.
constexpr double livermoreLoopOverhead(double seconds, int loops)
{
    return seconds / loops;
}

// ---- Memory reading: stridepacer and vectorpacer ----------------------------------------

// Megabytes of a region of kbytes KB of 1024 bytes.
constexpr double regionMegabytes(int kbytes)
{
    return megabytesOf(kbytes * 1024.0);
}

// Megabytes per second of passes over a region of regionMB megabytes read with every
// increment-th word: each pass reads 1/increment of the region.
constexpr double stridedMegabytesPerSecond(int passes, double regionMB, double seconds,
                                           int increment)
{
    return passes * regionMB / seconds / increment;
}

// Megabytes one vectorpacer pass reads on row size n: 2n elements of 4 bytes in each of
// its two arrays, 16n bytes.
constexpr double vectorMegabytesPerPass(int n)
{
    return n * 0.000016;
}

// Megabytes per second of passes of megabytesPerPass each.
constexpr double passMegabytesPerSecond(int passes, double megabytesPerPass, double seconds)
{
    return passes * megabytesPerPass / seconds;
}

// ---- File speed: platterpacer and sharepacer --------------------------------------------

// Megabytes of count transfers of bytes each.
constexpr double transferMegabytes(double count, double bytes)
{
    return megabytesOf(count * bytes);
}

// Megabytes per second of a timed file stage.
constexpr double fileMegabytesPerSecond(double megabytes, double seconds)
{
    return megabytes / seconds;
}

// Milliseconds per file of a stage that handled files files in seconds.
constexpr double millisecondsPerFile(double seconds, int files)
{
    return seconds * 1000 / files;
}

// The random-access test transfers its blocks in batches of this many between readings of
// the clock.
constexpr int accessesPerBatch = 25;

// Milliseconds per access of batches batches of random transfers in seconds.
constexpr double millisecondsPerAccess(double seconds, int batches)
{
    return seconds * 1000 / (batches * accessesPerBatch);
}

// ---- Frame rates: kitchenview and cubeflight --------------------------------------------

// Frames per second of frames drawn in seconds.
constexpr double framesPerSecond(double frames, double seconds)
{
    return frames / seconds;
}
