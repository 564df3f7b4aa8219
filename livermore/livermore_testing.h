// Helpers of the livermore unit tests: a checksum as the comparisons see it, the row the
// measured run prints, and a results file in a temporary stream.
#pragma once

#include <cstdio>
#include <string>

#include "livermore_data.h"

inline std::string sumText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%22.15e", value);
    return text;
}

// The row the measured run prints for kernel which of the current part, from what as2 holds.
inline std::string rowText(int which)
{
    const int part = as2.part;
    char row[160];
    std::snprintf(row, sizeof row, "%2d %3d x%4d %2d %13.6e %5.2f%8.2f %4d %22.15e %2d\n", which,
                  as2.baseReps[part][which], as2.repeats[part][which], as2.flopsInt[which],
                  as2.kernelFlops[part][which], as2.kernelSecs[part][which],
                  as2.kernelMflops[part][which], as2.spans[part][which],
                  as2.checksum[part][which], as2.accuracy[part][which]);
    return row;
}

// A results file in a temporary stream, read back whole; outfile while it lives.
class TempResults {
public:
    TempResults() : file(std::tmpfile()) { outfile = file; }
    ~TempResults()
    {
        outfile = nullptr;
        std::fclose(file);
    }
    TempResults(const TempResults&) = delete;
    TempResults& operator=(const TempResults&) = delete;
    std::string text()
    {
        std::fflush(file);
        std::rewind(file);
        std::string all;
        char buffer[512];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, got);
        std::fseek(file, 0, SEEK_END);
        return all;
    }

private:
    FILE* file;
};
