// Streampacer, the memory reading speed test: x[m]=x[m]+s*y[m], x[m]=x[m]+y[m] and x[m]=y[m]
// in double, single precision and 32-bit integers over data sizes from 8 KB to a limit set
// by the second command-line argument, in MB/second read, appended to streampacer.txt.
//
// Build settings: BUILD_LABEL and the frame's time source; the NEON build's float and
// integer loops are the compiler's vectorisation of the same loops.
#include <cstdio>
#include <cstdlib>

#include "checktime.h"
#include "cpuidh.h"
#include "rates.h"
#include "streampacer_loops.h"

// Calibrates and times one test on row n (passes0 starting passes); returns its MB/second.
static int timeTest(const StreamTest& test, int n, int passes0)
{
    const double mbPerPass = megabytesOf(test.bytesRead * (double)n);
    n1 = passes0;
    do {
        test.fill(n);
        start_time();
        test.run(n, passes0);
        end_time();
        checkTime(n1, runSecs);
    } while (secs < runSecs);
    return (int)(n1 * mbPerPass / secs);
}

// Measures row k and prints it as its tests finish: the console value by value, the results
// file in three pieces of three rates.
static void runRow(FILE* outfile, int k)
{
    const int n = rowElements(k);
    const int passes0 = startingPasses(n);
    const int kbytes = (int)(16LL * n / 1000);
    int rate[streamTests];
    for (int t = 0; t < streamTests; t++) {
        rate[t] = timeTest(streamTest[t], n, passes0);
        if (t == 0)
            std::printf("%8d %7d", kbytes, rate[t]);
        else if (t < streamTests - 1)
            std::printf("%7d", rate[t]);
        else
            std::printf("%7d\n", rate[t]);
        std::fflush(stdout);
        if (t == 2) std::fprintf(outfile, "%8d %7d%7d%7d", kbytes, rate[0], rate[1], rate[2]);
        if (t == 5) std::fprintf(outfile, "%7d%7d%7d", rate[3], rate[4], rate[5]);
        if (t == 8) std::fprintf(outfile, "%7d%7d%7d\n", rate[6], rate[7], rate[8]);
    }
    std::fflush(outfile);
}

int main(int argc, char* argv[])
{
    // ---- Set-up: row count, results file, arrays ----
    const int rows = rowsForSize(sizeArgument(argc, argv));
    ResultsFile results("streampacer.txt", streampacerOpenFailure);
    FILE* outfile = results.get();
    std::printf("\n");
    getDetails();
    std::puts(" ##########################################");
    std::fprintf(outfile, " #####################################################\n\n");

    const std::size_t bytes = arrayBytes(rows);
    xd = static_cast<double*>(std::malloc(bytes));
    yd = xd ? static_cast<double*>(allocateApart(bytes)) : nullptr;
    if (xd == nullptr || yd == nullptr) {
        std::puts(" ERROR WILL EXIT");
        std::puts(" Press Enter");
        std::fflush(stdout);
        std::free(xd);
        std::getchar();
        return 1;
    }

    // ---- Headings ----
    echoDetails(nullptr);
    local_time();
    std::printf("\n   Memory Reading Speed Test %s %s\n", BUILD_LABEL, timeday);
    std::puts("  Memory   x[m]=x[m]+s*y[m] Int  x[m]=x[m]+y[m]         x[m]=y[m]");
    std::puts("  KBytes    Dble   Sngl  Int32   Dble   Sngl  Int32   Dble   Sngl  Int32");
    std::puts("    Used    MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S\n");
    std::fflush(stdout);
    std::fprintf(outfile, "     Memory Reading Speed Test %s\n", BUILD_LABEL);
    std::fprintf(outfile, "\n               Start of test %s\n", timeday);
    std::fputs("  Memory   x[m]=x[m]+s*y[m] Int+   x[m]=x[m]+y[m]         x[m]=y[m]\n", outfile);
    std::fputs("  KBytes    Dble   Sngl  Int32   Dble   Sngl  Int32   Dble   Sngl  Int32\n", outfile);
    std::fputs("    Used    MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S\n\n", outfile);

    // ---- Measured rows ----
    for (int k = 1; k <= rows; k++) runRow(outfile, k);

    // ---- End of test, system description, closing prompt ----
    local_time();
    std::printf("\n                End of test %s\n", timeday);
    std::fprintf(outfile, "\n                End of test %s", timeday);
    reportDetails(outfile, memoryDetails);
    std::free(yd);
    std::free(xd);
    yd = xd = nullptr;
    askAdditional(outfile, "streampacer.txt");
    std::fflush(outfile);
    return 1;
}
