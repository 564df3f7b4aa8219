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
