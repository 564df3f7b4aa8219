// Fuzz target of thermwatch's arguments (P samples, S seconds): the input split at NUL bytes
// is the argument vector. Both settings stay positive, as its loop and its pauses need.
#include <cstdint>

#include "fuzzing.h"
#include "thermwatch_readings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzArguments args("thermwatch", data, size);
    int passes = 10;
    int seconds = 1;
    if (runStep([&] { readArguments(args.argc(), args.argv(), passes, seconds); }).exited)
        return 0;
    require(passes >= 1, "at least one sample after the first");
    require(seconds >= 1, "pauses of at least a second");
    return 0;
}
