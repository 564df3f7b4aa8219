// Whetstone benchmark driver: calibrates the pass count to about ten seconds, runs the eight
// sections once more while printing their results and rates, and appends a report with the
// MWIPS rating to whets.txt.
//
// Build settings: BUILD_LABEL and the frame's time source.
#include <cstdio>

#include "cpuidh.h"
#include "rates.h"
#include "whets.h"

static SPDP mwips;

// A calibration run of whetstones; returns its TimeUsed.
static SPDP calibrationRun(int passes, int calibrate)
{
    TimeUsed = 0;
    whetstones(passes, sizeFactor, calibrate);
    return TimeUsed;
}

// Appends the report of the measured run to the results file.
static void writeReport(FILE* outfile)
{
    std::fprintf(outfile, "\n");
    std::fprintf(outfile, "##############################################\n\n");
    std::fprintf(outfile, "Whetstone %s Precision C Benchmark  %s, %s\n", precisionWord,
                 BUILD_LABEL, timeday);
    std::fprintf(outfile, "\n");
    std::fprintf(outfile,
                 "Loop content                   Result              MFLOPS      MOPS   Seconds\n\n");
    for (int section = 1; section < 9; section++) {
        std::fprintf(outfile, "%s  %24.17f   ", headings[section], (double)results[section]);
        if (loop_mops[section] == mopsMarker)
            std::fprintf(outfile, "  %9.3f           %9.3f\n", (double)loop_mflops[section],
                         (double)loop_time[section]);
        else
            std::fprintf(outfile, "            %9.3f %9.3f\n", (double)loop_mops[section],
                         (double)loop_time[section]);
    }
    std::fflush(outfile);
    std::fprintf(outfile, "\nMWIPS             ");
    std::fprintf(outfile, "%39.3f%20.3f\n\n", (double)mwips, (double)TimeUsed);
    reportDetails(outfile);
}

int main(int argc, char* argv[])
{
    bool skipPrompt = promptSkipped(argc, argv);
    getDetails();
    local_time();

    // ---- Heading ----
    std::printf("\n");
    std::printf("##########################################\n");
    std::printf("%s Precision C Whetstone Benchmark %s, %s\n", precisionWord, BUILD_LABEL,
                timeday);

    ResultsFile results("whets.txt", whetstoneOpenFailure);

    // ---- Calibration ----
    int xtra = calibratePasses(calibrationRun);
    std::printf("\nUse %d  passes (x 100)\n", xtra);

    echoDetails(nullptr);

    // ---- Measured run ----
    std::printf("\n          %s Precision C/C++ Whetstone Benchmark", precisionWord);
    std::printf("\n");
    std::printf("\nLoop content                  Result              MFLOPS      MOPS   Seconds\n\n");
    TimeUsed = 0;
    whetstones(xtra, sizeFactor, measuredRun);

    std::printf("\nMWIPS            ");
    mwips = mwipsOf(xtra, sizeFactor, TimeUsed);
    std::printf("%39.3f%19.3f\n\n", (double)mwips, (double)TimeUsed);
    if (Check == 0) std::printf("Wrong answer  ");

    // ---- Report and closing prompt ----
    writeReport(results.get());
    std::printf("\n");
    std::printf("A new results file, whets.txt,  will have been created in the same\n");
    std::printf("directory as the .EXE files, if one did not already exist.\n\n");
    if (!skipPrompt) askAdditional(results.get(), "whets.txt");
    return 0;
}
