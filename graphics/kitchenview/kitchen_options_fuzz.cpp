// Fuzz target of kitchenview's options (W, H, S, M, T, NoHeading, NoEnd), read as main reads
// them after GLUT has taken its own: the input split at NUL bytes is the argument vector. The
// settings it leaves are those the window, the tests and the results row can use.
#include <cstdint>

#include "fuzzing.h"
#include "kitchenview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzArguments args("kitchenview", data, size);
    // the defaults, and the screen size GLUT gives main before the options
    screenWide = 1920;
    screenHigh = 1080;
    runSecs = 5.0;
    runMins = 0;
    repeats = 1;
    loopDraw = 0;
    oneTest = 0;
    noHeading = noEnd = 0;

    if (runStep([&] { readOptions(args.argc(), args.argv()); }).exited) return 0;
    require(screenWide >= 1 && screenHigh >= 1, "the window has at least one pixel each way");
    require(runSecs >= 1, "every test runs for at least a second");
    require(loopDraw >= 0 && loopDraw <= 5, "the first test is one of the six");
    require(noHeading == 0 || noHeading == 1, "NoHeading is on or off");
    require(noEnd == 0 || noEnd == 1, "NoEnd is on or off");
    if (runMins > 0) {
        require(repeats >= 1, "reliability mode makes at least one pass");
        require(noHeading == 0 && noEnd == 0, "reliability mode writes its heading and end");
    }
    return 0;
}
