// Fuzz target of cubeflight's options (R, W, H): the input split at NUL bytes is the argument
// vector. The settings it leaves are a surface of at least one pixel each way and tests of
// at least a second.
#include <cstdint>

#include "cubeflight_model.h"
#include "fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzArguments args("cubeflight", data, size);
    pixWide = 1280;
    pixHigh = 720;
    maxTime = 10;
    reliabilityTest = 0;

    if (runStep([&] { readOptions(args.argc(), args.argv()); }).exited) return 0;
    require(pixWide >= 1 && pixHigh >= 1, "the surface has at least one pixel each way");
    require(maxTime >= 1, "every test runs for at least a second");
    require(reliabilityTest == 0 || reliabilityTest == 1, "reliability mode is on or off");
    return 0;
}
