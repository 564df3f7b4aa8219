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
