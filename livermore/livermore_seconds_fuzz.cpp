// Fuzz target of livermore's second argument, the seconds of reliability mode: the input
// split at NUL bytes is the argument vector. The result is off (0) or whole seconds up to
// the longest; where the argument is a whole number that fits an int (a sign and digits,
// nothing else), it is that number (off when not positive, the longest when longer).
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzzing.h"
#include "livermore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzArguments args("lloops", data, size);
    double seconds = -1;
    if (runStep([&] { seconds = reliabilitySeconds(args.argc(), args.argv()); }).exited) return 0;
    require(seconds >= 0 && seconds <= longestReliabilitySecs, "0 to the longest time");
    require(seconds == std::floor(seconds), "whole seconds");
    if (args.argc() < 3) {
        require(seconds == 0, "no second argument, no reliability mode");
        return 0;
    }
    const char* text = args.argv()[2];
    const bool signOrDigit = *text == '+' || *text == '-' || (*text >= '0' && *text <= '9');
    char* end;
    errno = 0;
    const long given = std::strtol(text, &end, 10);
    if (signOrDigit && end != text && *end == '\0' && errno == 0 && given >= INT_MIN &&
        given <= INT_MAX) {
        const double expected = given <= 0                        ? 0
                                : given > longestReliabilitySecs ? longestReliabilitySecs
                                                                 : given;
        require(seconds == expected, "a whole number that fits an int is taken as it is");
    }
    return 0;
}
