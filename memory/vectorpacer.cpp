// Vectorpacer, the vector reading speed test: ordinary loops against NEON vector routines,
// a multiply-add and an integer add-with-constant, plus vector adds in float and integer,
// over 16 KB to 64 MB, in MB/second, with a count of results whose elements disagree,
// appended to vectorpacer.txt.
//
// Build settings: BUILD_LABEL and the frame's time source.
#include <cstdio>

#include "cpuidh.h"
#include "vectorpacer_loops.h"

int main()
{
    // ---- Results file and headings ----
    ResultsFile results("vectorpacer.txt", streampacerOpenFailure);
    FILE* outfile = results.get();
    std::printf("\n");
    getDetails();
    std::puts(" #############################################");
    std::fprintf(outfile, " ##############################################\n");
    local_time();
    std::printf("\n  Vectorpacer Test %s %s\n", BUILD_LABEL, timeday);
    std::puts("       Vector Reading Speed in MBytes/Second");
    std::puts("  Memory  Float v=v+s*v  Int v=v+v+s   Neon v=v+v");
    std::puts("  KBytes   Norm   Neon   Norm   Neon  Float    Int\n");
    std::fflush(stdout);
    std::fprintf(outfile, "\n  Vectorpacer Test %s %s\n", BUILD_LABEL, timeday);
    std::fprintf(outfile, "       Vector Reading Speed in MBytes/Second\n");
    std::fprintf(outfile, "  Memory  Float v=v+s*v  Int v=v+v+s   Neon v=v+v\n");
    std::fprintf(outfile, "  KBytes   Norm   Neon   Norm   Neon  Float    Int\n\n");

    // ---- Measured rows ----
    for (int i = 0; i < vectorRows; i++) {
        mainLoops(i);
        std::printf("%s", resultchars);
        std::fflush(stdout);
        std::fprintf(outfile, "%s", resultchars);
        std::fflush(outfile);
    }

    // ---- End of test, system description, closing prompt ----
    local_time();
    std::printf("\n       End of test %s\n", timeday);
    std::fprintf(outfile, "\n       End of test %s", timeday);
    reportDetails(outfile, memoryDetails);
    askAdditional(outfile, "vectorpacer.txt");
    std::fflush(outfile);
    return 1;
}
