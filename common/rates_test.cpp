// Unit tests of the printed rates' formulas on cases computed by hand.
#include "rates.h"

#include <gtest/gtest.h>

namespace {

TEST(Rates, MegabytesAreMillionsOfBytes)
{
    EXPECT_DOUBLE_EQ(megabytesOf(1000000.0), 1.0);
    EXPECT_DOUBLE_EQ(megabytesOf(1048576.0), 1.048576);  // not a mebibyte
    EXPECT_DOUBLE_EQ(megabytesOf(16.0 * 1024 * 1000), 16.384);
    EXPECT_EQ(megabytesOf(0.0), 0.0);
}

TEST(Rates, LinpackOperationsOfOrderN)
{
    struct Case {
        int n;
        double operations;
    };
    const Case cases[] = {
        {1, 2.0 / 3.0 + 2.0},
        {3, 18.0 + 18.0},
        {10, 2000.0 / 3.0 + 200.0},
        {100, 2000000.0 / 3.0 + 20000.0},  // 686666.67, the suite's order
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(linpackOperations(c.n), c.operations) << c.n;
}

TEST(Rates, MflopsAreMillionsOfOperationsPerSecond)
{
    EXPECT_DOUBLE_EQ(mflopsOf(686666.67, 0.01), 68.666667);
    EXPECT_DOUBLE_EQ(mflopsOf(2.0e6, 0.5), 4.0);
    EXPECT_DOUBLE_EQ(mflopsOf(1.0e6, 1.0), 1.0);
}

}  // namespace
