// Sharepacer: file speed of a directory on a network share, through the client's normal
// buffered path. Large files written and read at two sizes, random 1 KB reads and writes on
// synchronous opens so that each write reaches the server, and 200-file small-file tests, in
// the directory the F option names (or the current one). The report goes to the build's
// results file in the current directory; the ARM build falls back to one in the F directory.
//
// Build settings: BUILD_LABEL ("RasPi 1.0" on ARM, "Intel 1.0" on x86),
// SHAREPACER_RESULTS (the results file name), SHAREPACER_SECOND_CHOICE (1: the F directory's
// sharepacer.txt when the current directory's file cannot be opened); the frame's wall clock.
#include <cstdio>
#include <cstring>

#include "cpuidh.h"
#include "filetests.h"

#if defined(SHAREPACER_SECOND_CHOICE) && SHAREPACER_SECOND_CHOICE
constexpr bool secondChoice = true;
#else
constexpr bool secondChoice = false;
#endif

constexpr char secondChoiceName[] = "sharepacer.txt";
static char logPath[pathBytes];

// The second choice cannot be opened either: its reason, then the key.
constexpr OpenFailureForm secondChoiceFailure = {nullptr, " Press Enter", true};

// Opens the results file for appending (the ARM build trying logPath next), or ends the run.
static FILE* openResults()
{
    static ResultsFile results;
    if (results.openForRun(SHAREPACER_RESULTS)) return results.get();
    if (!secondChoice) resultsOpenFailure(streampacerOpenFailure, results);
    results.sayOpenFailure();

    logPath[0] = '\0';
    if (filePath[0] != '\0') {
        // readOptions kept the directory short enough for this name too
        std::strcpy(logPath, filePath);
        std::strcat(logPath, secondChoiceName);
    }
    std::printf("Cannot open results file try %s\n\n", logPath);
    if (results.openForRun(logPath)) return results.get();
    std::printf("Cannot open results file %s\n\n", logPath);
    resultsOpenFailure(secondChoiceFailure, results);
}

static const FileProgram sharepacer = {
    "Sharepacer",
    BUILD_LABEL,
    SHAREPACER_RESULTS,
    false,  // buffered I/O
    false,  // no cached test
    true,   // O_SYNC opens per region for the random test
    "\n Cannot open a data file for writing\n\n",
    secondChoice ? static_cast<int>(sizeof secondChoiceName - 1) : 0,
    openResults,
};

int main(int argc, char* argv[])
{
    return runFileProgram(sharepacer, argc, argv);
}
