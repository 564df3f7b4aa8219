// Stridepacer, the strided read speed test: reads every 32nd, 16th, 8th, 4th and 2nd 32-bit
// word, and every word, of regions from 16 KB to 64 MB, checks that the AND of all words read
// is the fill pattern, and appends MB/second per row to stridepacer.txt.
//
// Build settings: BUILD_LABEL and the frame's time source.
#include <cstdio>

#include "checktime.h"
#include "cpuidh.h"
#include "rates.h"
#include "stridepacer_reads.h"

constexpr int rowCount = 10;

static int memoryKBytes[20];
static int mbpersec[20];
static char resultchars[1000];
static int ipass;
static int memoryWords;
static double memoryMB;
static int wordBytes = 4;
static double runSecs = 0.1;

// Measures and verifies row ipass, leaving its result line in resultchars.
static void calcPass()
{
    constexpr int sizes[rowCount] = {16, 32, 64, 128, 256, 512, 1024, 4096, 16384, 65536};
    for (int i = 0; i < rowCount; i++) memoryKBytes[i] = sizes[i];
    for (int i = 0; i < 20; i++) mbpersec[i] = 0;

    const int kbytes = memoryKBytes[ipass];
    andsum1 = andsumx;
    memoryWords = (int)(kbytes * 1024.0 / wordBytes);
    memoryMB = regionMegabytes(kbytes);
    fillRegion(memoryWords + 1000);
    wordsToTest = memoryWords;

    for (testToRun = 1; testToRun <= 6; testToRun++) {
        passes1 = 1;
        for (;;) {
            start_time();
            runAll();
            end_time();
            if (secs >= runSecs) break;
            checkTime(passes1, runSecs);
        }
        mbpersec[testToRun - 1] =
            (int)stridedMegabytesPerSecond(passes1, memoryMB, secs, testIncrement[testToRun]);
    }
    rowText(resultchars, sizeof resultchars, kbytes, mbpersec);
}

int main()
{
    // ---- Results file and headings ----
    ResultsFile results("stridepacer.txt", streampacerOpenFailure);
    FILE* outfile = results.get();
    std::printf("\n");
    getDetails();
    std::fprintf(outfile, " #####################################################\n\n");
    echoDetails(" ##########################################");
    local_time();
    std::printf("    Stridepacer %s %s ", BUILD_LABEL, timeday);
    std::printf("\n");
    std::puts("    Reading Speed 4 Byte Words in MBytes/Second");
    std::puts("  Memory  Inc32  Inc16   Inc8   Inc4   Inc2   Read");
    std::puts("  KBytes  Words  Words  Words  Words  Words    All\n");
    std::fflush(stdout);
    std::fprintf(outfile, "   Stridepacer %s %s ", BUILD_LABEL, timeday);
    std::fprintf(outfile, "\n    Reading Speed 4 Byte Words in MBytes/Second\n");
    std::fprintf(outfile, "  Memory  Inc32  Inc16   Inc8   Inc4   Inc2   Read\n");
    std::fprintf(outfile, "  KBytes  Words  Words  Words  Words  Words    All\n\n");

    // ---- Measured rows ----
    for (ipass = 0; ipass < rowCount; ipass++) {
        calcPass();
        std::printf("%s", resultchars);
        std::fflush(stdout);
        std::fprintf(outfile, "%s", resultchars);
        std::fflush(outfile);
    }

    // ---- End of test, system description, closing prompt ----
    local_time();
    std::fprintf(outfile, "\n        End of test %s", timeday);
    reportDetails(outfile, memoryDetails);
    askAdditional(outfile, "stridepacer.txt",
                  "\n Type additional information to include in %s - Press Enter\n");
    std::fflush(outfile);
    return 1;
}
