// Unit tests of the pass calibration rule in this build's arithmetic.
#include "checktime.h"

#include <gtest/gtest.h>

#include "cpuidh.h"

namespace {

TEST(CheckTime, AdjustsPassesByTheLastInterval)
{
    struct Case {
        int passes;
        double seconds;
        double target;
        int expected;
    };
    const Case cases[] = {
        {1000, 0.05, 0.1, 2501},     // 1 + (0.125 / 0.05) x 1000
        {1000, 0.099, 0.1, 1263},    // just short of the target: 1 + 1262.6
        {1000, 0.01, 0.1, 10000},    // under an eighth of the target: ten times
        {1000, 0.0, 0.1, 10000},     // a run too short for the clock to see
        {1000, 0.0125, 0.1, 10001},  // exactly an eighth is not under it
        {1, 0.124, 1.0, 10},         // an eighth of 1 s is 0.125
        {1000, 0.1, 0.1, 1000},      // long enough: nothing changes
        {1000, 0.5, 0.1, 1000},
        {3, 0.04, 0.1, 10},          // 1 + 9.375
        {6400, 0.025, 0.2, 64001},   // vectorpacer's target: 0.025 s is an eighth
        {6400, 0.0249, 0.2, 64000},
    };
    for (const Case& c : cases) {
        int passes = c.passes;
        secs = c.seconds;
        checkTime(passes, c.target);
        EXPECT_EQ(passes, c.expected) << c.passes << " passes in " << c.seconds << " s, target "
                                      << c.target;
    }
}

}  // namespace
