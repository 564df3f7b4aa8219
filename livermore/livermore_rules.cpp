// Rules of the livermore driver that its tests call on given values: the reliability-mode
// argument, the calibrated repetitions, the time kept of a measured kernel, the statistics
// and the report's MFLOPS lines.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "livermore.h"
#include "rates.h"

// The second argument as a decimal integer (blanks and a sign before it, any text after it);
// a number too large for a long still counts as larger than the longest time.
double reliabilitySeconds(int argc, char* argv[])
{
    if (argc < 3) return 0;
    char* end;
    // strtol leaves errno alone on success, so an old ERANGE would turn a valid argument into the
    // longest time.
    errno = 0;
    long seconds = std::strtol(argv[2], &end, 10);
    // Text with no leading number leaves end at the start; a negative overflow comes back as
    // LONG_MIN and also ends here, before the ERANGE test.
    if (end == argv[2] || seconds <= 0) return 0;
    if (errno == ERANGE || seconds > longestReliabilitySecs) return longestReliabilitySecs;
    return static_cast<double>(seconds);
}

// Scales the trial's repetitions to fill runSecs at a multiplier of 200 * factor: 1.0 s wanted,
// 0.5 s taken, 3 repeats, multiplier 400 and factor 1 give 2 * 3 * 2 + 1 = 13. The one added after
// truncation keeps the result from being 0. kernelSecs must not be zero.
int calibratedRepeats(double runSecs, double kernelSecs, int repeats, int multiplier, int factor)
{
    return static_cast<int>(runSecs / kernelSecs * repeats *
                            (static_cast<double>(multiplier) / (200.0 * factor))) + 1;
}

// Needs at least one measurement, as the first is read unconditionally.
double leastPerLoop(const double seconds[], int count, int loops)
{
    double least = seconds[0];
    for (int i = 1; i < count; i++)
        if (seconds[i] < least) least = seconds[i];
    return livermoreLoopOverhead(least, loops);
}

// When subtracting the overhead leaves almost nothing of a long enough trial, the raw time stands
// in, so calibratePart stops doubling that kernel's repeats.
double trialSecs(double uncorrected, double corrected)
{
    if (corrected < shortestTrialSecs && uncorrected >= longEnoughTrialSecs) return uncorrected;
    return corrected;
}

// extraTaken excludes the first measurement, so a limit of 2 means three in all.
bool measureAgain(double correctedSecs, int extraTaken)
{
    return correctedSecs <= 0 && extraTaken < extraMeasurements;
}

double keptSecs(double secs, double correctedSecs)
{
    return correctedSecs > 0 ? correctedSecs : secs;
}

Statistics statistics(const double mflops[][kernelSlots], const int spans[][kernelSlots],
                      int first, int last, const double weights[])
{
    // The minimum starts from a real rate, but the maximum starts from 0 and stays there if every
    // rate is negative.
    Statistics stats{0, 0, 0, 0, mflops[first][1], 0};
    double total = 0, weightSum = 0, inverses = 0, logs = 0;
    int spanSum = 0;
    for (int part = first; part <= last; part++) {
        const double weight = weights[part];
        for (int k = 1; k <= kernelCount; k++) {
            const double rate = mflops[part][k];
            if (rate > stats.maximum) stats.maximum = rate;
            if (rate < stats.minimum) stats.minimum = rate;
            total += weight * rate;
            inverses += weight / rate;
            // Summing logarithms avoids a long product that could overflow; rates must be
            // positive.
            logs += weight * std::log(rate);
            weightSum += weight;
            spanSum += spans[part][k] * static_cast<int>(weight);
        }
    }
    stats.average = total / weightSum;
    stats.harmonic = weightSum / inverses;
    stats.geometric = std::exp(logs / weightSum);
    stats.doSpan = static_cast<int>(spanSum / weightSum);
    return stats;
}

void printStatistics(const Statistics& stats)
{
    std::printf("                     Maximum   Rate%8.2f \n", stats.maximum);
    std::printf("                     Average   Rate%8.2f \n", stats.average);
    std::printf("                     Geometric Mean%8.2f \n", stats.geometric);
    std::printf("                     Harmonic  Mean%8.2f \n", stats.harmonic);
    std::printf("                     Minimum   Rate%8.2f \n\n", stats.minimum);
    std::printf("                     Do Span   %4ld\n\n", static_cast<long>(stats.doSpan));
}

void writeMflopsLines(FILE* results, const double mflops[kernelSlots])
{
    for (int k = 1; k <= kernelCount; k++) {
        // From 10000 on, a decimal would fill all seven columns and join the number to its
        // neighbour.
        std::fprintf(results, mflops[k] < 10000 ? "%7.1f" : "%7.0f", mflops[k]);
        if (k == 12) std::fprintf(results, "\n");
    }
    std::fprintf(results, "\n\n");
}
