// Livermore Loops benchmark driver: measures the per-loop overhead, calibrates and runs the
// 24 kernels in three parts of different spans, prints a row per kernel and the statistics,
// and appends a report with the checksum verdict to LLloops.txt. A second argument in
// seconds selects reliability mode: every repetition's checksum is compared.
//
// Build settings: BUILD_LABEL, LLOOPS_X86 (the x86 expected table), the frame's time source.
#include <cstdio>

#include "cpuidh.h"
#include "livermore.h"
#include "rates.h"

static double runSecs = 1.0;  // target seconds per kernel

// ---- Phases of the run -------------------------------------------------------------------

// Times endloop alone to find the bookkeeping cost of one outer loop.
static void measureOverhead()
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
    as2.overheadSecs = livermoreLoopOverhead(secs, as2.loopCount);
    std::printf("Overhead for each loop %12.4e seconds\n\n", as2.overheadSecs);
}

// Trials with a growing multiplier until every kernel of the part runs at least 1 ms, then
// sets the repetitions that make each kernel run for runSecs.
static void calibratePart(int factor)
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
            if (as2.kernelSecs[part][k] < 0.001) {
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

// The measured run of a part: its 24 rows, then its statistics.
static void measurePart(int factor)
{
    as2.multiplier = 200 * factor;
    std::printf("\nLoops  200 x %2ld x Passes\n\n", static_cast<long>(factor));
    std::puts("Kernel       Floating Pt ops");
    std::puts("No  Passes E No    Total      Secs.  MFLOPS Span     Checksums          OK");
    std::puts("------------ -- ------------- ----- ------- ---- ---------------------- --");
    as2.pass = 1;
    as2.repDone = 0;
    runRel = reliability;
    kernels();
    runRel = 0;
    std::printf("\n");
    const double one[partCount] = {1.0, 1.0, 1.0};
    printStatistics(statistics(as2.kernelMflops, as2.spans, as2.part, as2.part, one));
}

// ---- Main --------------------------------------------------------------------------------

int main(int argc, char* argv[])
{
    const bool skipPrompt = promptSkipped(argc, argv);
    const double reliableSecs = reliabilitySeconds(argc, argv);
    if (reliableSecs > 0) {
        reliability = 1;
        runSecs = reliableSecs;
    }

    std::puts("L.L.N.L. 'C' KERNELS: MFLOPS   P.C.  VERSION 4.0\n");
    std::printf("Optimisation  %s\n\n", BUILD_LABEL);

    ResultsFile results("LLloops.txt", livermoreOpenFailure);
    outfile = results.get();
    getDetails();
    local_time();

    std::fprintf(outfile, " #####################################################\n\n");
    std::fprintf(outfile, " Livermore Loops Benchmark %s via C/C++ %s\n", BUILD_LABEL, timeday);
    if (reliability)
        std::fprintf(outfile, " Reliability test %3.0f seconds each loop x 24 x 3\n\n", runSecs);
    std::fflush(outfile);

    // ---- Overhead, then the three parts ----
    measureOverhead();
    echoDetails();
    for (int part = 0; part < partCount; part++) {
        as2.part = part;
        calibratePart(partFactor[part]);
        measurePart(partFactor[part]);
    }

    // ---- Overall statistics ----
    std::puts("                Overall\n");
    std::puts("                Part 1 weight 1");
    std::puts("                Part 2 weight 2");
    std::puts("                Part 3 weight 1\n");
    const Statistics overall = statistics(as2.kernelMflops, as2.spans, 0, 2, partWeight);
    printStatistics(overall);
    if (reliability && compareFail > 0) std::puts("\n ERRORS have occurred - see log file");

    // ---- Report ----
    if (reliability) {
        if (compareFail > 0)
            std::fprintf(outfile, "\n");
        else if (nsRes)
            std::fprintf(outfile, "\n Numeric results were consistent with first\n\n");
        else
            std::fprintf(outfile, " Numeric results were as expected\n\n");
    }
    std::fprintf(outfile, " MFLOPS for 24 loops\n");
    writeMflopsLines(outfile, as2.kernelMflops[0]);
    std::fprintf(outfile, " Overall Ratings\n");
    std::fprintf(outfile, " Maximum Average Geomean Harmean Minimum\n");
    std::fprintf(outfile, "%8.1f%8.1f%8.1f%8.1f%8.1f\n\n", overall.maximum, overall.average,
                 overall.geometric, overall.harmonic, overall.minimum);
    if (!reliability) checkOut(25);
    std::fprintf(outfile, " ########################################################\n\n");
    std::fprintf(outfile, "\n");
    reportDetails(outfile);

    // ---- Closing prompt ----
    std::printf("\n");
    if (!skipPrompt) askAdditional(outfile, "LLloops.txt");
    return 0;
}
