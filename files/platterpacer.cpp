// Platterpacer: file speed of a local drive. Large files written and read with direct I/O
// (page-aligned buffers, O_DIRECT) so that the medium and not the page cache is measured, one
// pass through the page cache, random 1 KB reads and writes and 200-file small-file tests,
// in the current directory or the one the F option names; the report goes to
// platterpacer.txt in the current directory.
//
// Build settings: BUILD_LABEL ("RasPi 1.1" on ARM, "Intel 1.1" on x86); the frame's wall clock.
#include "cpuidh.h"
#include "filetests.h"

// Opens platterpacer.txt for appending, or ends the run.
static FILE* openResults()
{
    static ResultsFile results("platterpacer.txt", streampacerOpenFailure);
    return results.get();
}

static const FileProgram platterpacer = {
    "Platterpacer",
    BUILD_LABEL,
    "platterpacer.txt",
    true,  // direct I/O
    true,  // cached test
    false, // one read-write direct open for the random test
    "\n Cannot open data file for writing\n\n",
    0,
    openResults,
};

int main(int argc, char* argv[])
{
    return runFileProgram(platterpacer, argc, argv);
}
