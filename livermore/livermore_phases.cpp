// The phases of the livermore run before each part's measured run: the cost of one outer
// loop's bookkeeping, and the calibration trials that set each kernel's repetitions.
#include <cstdio>

#include "cpuidh.h"
#include "livermore.h"
#include "rates.h"

double runSecs = 1.0;

void measureOverhead()
{
    std::puts("Calculating outer loop overhead");
    as2.pass = -20;
    as2.repeats[0][0] = 1;
    as2.loopCount = 1000;
    as2.part = 0;
    runRel = 0;
    for (;;) {
        start_time();
        as2.pass += 1;
        as2.loopDone = 0;
        as2.repDone = 0;
        do {
            endloop(0);
        } while (as2.loopDone < as2.loopCount);
        end_time();
        as2.overheadSecs = secs;
        std::printf("%10ld times %6.2f seconds\n", static_cast<long>(as2.loopCount), secs);
        if (secs > 0.2) {
            as2.pass = 0;
            break;
        }
        if (as2.pass >= 0) break;
        as2.loopCount *= (secs < runSecs / 50) ? 10 : 2;
    }
    // The count found, timed again: a pause (the process stopped, a busy moment) only adds
    // time, so the least of the measurements is the cost.
    double measured[overheadMeasurements] = {secs};
    for (int m = 1; m < overheadMeasurements; m++) {
        start_time();
        as2.loopDone = 0;
        as2.repDone = 0;
        do {
            endloop(0);
        } while (as2.loopDone < as2.loopCount);
        end_time();
        measured[m] = secs;
    }
    as2.overheadSecs = leastPerLoop(measured, overheadMeasurements, as2.loopCount);
    std::printf("Overhead for each loop %12.4e seconds\n\n", as2.overheadSecs);
}

void calibratePart(int factor)
{
    const int part = as2.part;
    as2.pass = -20;
    as2.multiplier = 2 * factor;
    runRel = 0;
    for (int k = 1; k <= kernelCount; k++) as2.repeats[part][k] = 1;
    if (reliability) {
        local_time();
        std::fprintf(outfile, " Part %ld of 3 start at %s\n", static_cast<long>(part + 1), timeday);
        std::fflush(outfile);
    }
    std::printf("Calibrating part %ld of 3\n\n", static_cast<long>(part + 1));
    for (;;) {
        as2.pass += 1;
        as2.multiplier *= 2;
        as2.repDone = 0;
        for (int k = 1; k <= kernelCount; k++) as2.kernelSecs[part][k] = 0;
        start_time();
        kernels();
        end_time();  // from the start of kernel 24: every kernel restarts the timer
        bool shortTrial = false;
        for (int k = 1; k <= kernelCount; k++) {
            as2.kernelSecs[part][k] = trialSecs(as2.trialRawSecs[k], as2.kernelSecs[part][k]);
            if (as2.kernelSecs[part][k] < shortestTrialSecs) {
                as2.kernelSecs[part][k] = 0.0008;
                as2.repeats[part][k] *= 2;
                shortTrial = true;
            }
        }
        std::printf("Loop count %10ld %5.2f seconds\n", static_cast<long>(as2.multiplier), secs);
        if (!shortTrial) {
            as2.pass = 0;
            break;
        }
        if (secs < runSecs / 5) as2.multiplier *= 2;
        if (as2.pass >= 0) break;
    }
    for (int k = 1; k <= kernelCount; k++) {
        as2.repeats[part][k] = calibratedRepeats(runSecs, as2.kernelSecs[part][k],
                                                 as2.repeats[part][k], as2.multiplier, factor);
        as2.kernelSecs[part][k] = 0;
    }
}

