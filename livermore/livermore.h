// Shared declarations of the livermore program: the run-parameter record as2, the kernels and
// their execution protocol, the data and checksum operations, and the driver's rules.
#pragma once

#include <cstdio>

#include "livermore_tables.h"

// A value worked in extended precision where the processor has it: the x87 keeps the kernels'
// accumulators, recurrences and temporaries in its 80-bit registers, so the x86 build holds
// them in long double; everywhere else they are plain doubles.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 2
using extended = long double;
#else
using extended = double;
#endif

// ---- Run parameters ---------------------------------------------------------------------

// The run-parameter record: the current kernel's settings and every kernel's results.
struct RunParameters {
    int span;             // loop length n of the current kernel
    int loopCount;        // outer loops per repetition: base repetitions x multiplier
    int multiplier;       // loop multiplier of the current phase
    double flopsPerIter;  // operations per inner iteration of the current kernel
    double checksum[partCount][kernelSlots];
    int accuracy[partCount][kernelSlots];  // agreeing digits against the reference
    double kernelSecs[partCount][kernelSlots];
    double kernelMflops[partCount][kernelSlots];
    double kernelFlops[partCount][kernelSlots];
    int flopsInt[kernelSlots];
    int baseReps[partCount][kernelSlots];
    int spans[partCount][kernelSlots];
    double overheadSecs;  // cost of one endloop call
    double trialRawSecs[kernelSlots];  // each kernel's last time before the overhead is taken off
    int loopDone;         // outer loops done in the current repetition
    int repDone;          // repetitions done of the current kernel's current measurement
    int remeasured;       // measurements of the current kernel taken again (measured run)
    int pass;             // negative while calibrating, 0 between phases, 1 when measuring
    int repeats[partCount][kernelSlots];
    int k2, k3, m16, j5;  // kernel 16: probe steps, distance evaluations, result, last zone
    int part;             // current part, 0 to 2
    int n16;              // span of kernel 16 in the current part
    double referenceSum;  // reference checksum of the current kernel and part
    int m24;              // kernel 24: index of the first minimum
};
extern RunParameters as2;

// ---- Kernels and their protocol (livermore_kernels.cpp) ---------------------------------

// Runs the 24 kernels of the current part once each, in order.
void kernels();
// Runs kernel which (1 to 24) of the current part: parameters, then its outer loops each
// followed by endloop, until the repetitions are done.
void runKernel(int which);
// Prepares kernel which of the current part: settings, fresh data, timer start.
int parameters(int which);
// Bookkeeping after every outer loop of a kernel: repetitions, restores, checksum, timing.
int endloop(int which);

// ---- Data and checksums (livermore_data.cpp) --------------------------------------------

extern double sumscomp[partCount][kernelSlots];  // reliability mode: each kernel's first result
extern int failCount;    // differing results reported for the current kernel
extern int compareFail;  // all differing results of the run
extern int nsRes;        // a first-repetition checksum differed from the expected table
extern int reliability;  // reliability mode
extern int runRel;       // set during measured runs in reliability mode
extern FILE* outfile;    // the results file

// The expected table this build carries: the ARM columns, or the x86 columns in the x86 build.
extern const double (&expectedSums)[partCount][kernelSlots];

// The data generator: count values from its start state into v.
void fillSequence(double v[], int count);
// Regenerates the whole data block for kernel which of the current part.
void init(int which);
// Pseudo-random indices 1 to 1000 of the current part into ix.
void iqranf();
// Puts back what kernel which changed, before its next repetition.
void restore(int which);
// Checksum of kernel which over its data now.
double kernelChecksum(int which);
// Sets the agreeing digits of kernel which from referenceSum and its checksum.
void check(int which);
// Compares checksums and writes findings to outfile: in reliability mode for one repetition
// of kernel which; with which = 25 all 72 checksums against the expected table.
void checkOut(int which);

// ---- Phases before each measured run (livermore_phases.cpp) -----------------------------

// Target seconds per kernel of the measured runs (1, or the reliability mode's seconds).
extern double runSecs;
// Times endloop alone to find the bookkeeping cost of one outer loop: the count of loops grows
// until a measurement lasts over 0.2 s (each measurement printed), then that count is timed
// overheadMeasurements - 1 times more, silently, and the least per loop is the cost.
void measureOverhead();
// Trials with a growing multiplier until every kernel of the current part runs at least
// shortestTrialSecs (trialSecs), then sets the repetitions that make each run for runSecs.
void calibratePart(int factor);

// ---- Driver rules (livermore_rules.cpp) -------------------------------------------------

// Measurements of the overhead at the count found.
constexpr int overheadMeasurements = 5;
// The cost of one loop from measurements of loops loops each: the least of them per loop, as
// a disturbance (a pause, a busy moment) only ever adds time to a measurement.
double leastPerLoop(const double seconds[], int count, int loops);

// A calibration trial is long enough for a kernel that ran this long, its overhead taken off.
constexpr double shortestTrialSecs = 0.001;
// A kernel that ran this long before the overhead is taken off is long enough whatever the
// overhead says: the overhead of its loops cannot exceed its own time, and a larger estimate
// (a disturbed measurement) would otherwise keep the trials growing without end.
constexpr double longEnoughTrialSecs = 10 * shortestTrialSecs;
// The seconds a calibration trial keeps for a kernel: its corrected time, or its uncorrected
// time where that reached longEnoughTrialSecs and the corrected one falls short of the
// shortest trial.
double trialSecs(double uncorrected, double corrected);

constexpr double longestReliabilitySecs = 60.0;

// Seconds per kernel of reliability mode given by the command line, or 0 for normal mode.
double reliabilitySeconds(int argc, char* argv[]);
// Repetitions that make a kernel run runSecs, after a calibration trial of kernelSecs with
// the given repetitions and multiplier, for a part with the given factor.
int calibratedRepeats(double runSecs, double kernelSecs, int repeats, int multiplier, int factor);

// Measurements of a kernel that the measured run takes again, at most, when its time less the
// overhead of its outer loops is not positive.
constexpr int extraMeasurements = 2;
// True when a kernel of the measured run whose corrected time came to correctedSecs is to be
// measured again, after extraTaken measurements taken again already.
bool measureAgain(double correctedSecs, int extraTaken);
// Seconds kept for a kernel of the measured run: its corrected time, or the uncorrected secs
// when the overhead estimate leaves nothing (it exceeds the kernel's own cost).
double keptSecs(double secs, double correctedSecs);

// Maximum, minimum, means and average span of the MFLOPS of some parts.
struct Statistics {
    double maximum;
    double average;
    double geometric;
    double harmonic;
    double minimum;
    int doSpan;
};
// Statistics over kernels 1 to 24 of parts first to last, each part weighted as given.
Statistics statistics(const double mflops[][kernelSlots], const int spans[][kernelSlots],
                      int first, int last, const double weights[]);
// Writes the statistics lines to the console.
void printStatistics(const Statistics& stats);
// Writes the report's MFLOPS of one part, kernels 1 to 12 and 13 to 24 on two lines.
void writeMflopsLines(FILE* results, const double mflops[kernelSlots]);
