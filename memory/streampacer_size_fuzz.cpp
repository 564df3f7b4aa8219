// Fuzz target of streampacer's second argument, the largest data size: the input split at
// NUL bytes is the argument vector. Whatever it says, the table has one of its row counts.
#include <cstdint>

#include "fuzzing.h"
#include "streampacer_loops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzArguments args("streampacer", data, size);
    int rows = 0;
    if (runStep([&] { rows = rowsForSize(sizeArgument(args.argc(), args.argv())); }).exited)
        return 0;
    require(rows >= 11 && rows <= 18, "11 to 18 rows");
    return 0;
}
