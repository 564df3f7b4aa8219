// Fuzz target of the frame's prompt-skipping argument: the input split at NUL bytes is the
// argument vector, read as linpack, livermore, whetstone and dhrystone read it.
#include <cstdint>

#include "cpuidh.h"
#include "fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzArguments args("linpack", data, size);
    bool skipped = false;
    if (runStep([&] { skipped = promptSkipped(args.argc(), args.argv()); }).exited) return 0;
    if (args.argc() < 2) require(!skipped, "no argument, the prompt is shown");
    return 0;
}
