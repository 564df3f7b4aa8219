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

// ---- Memory reading: stridepacer and vectorpacer ----------------------------------------

TEST(MemoryRates, RegionMegabytesCountKilobytesOf1024Bytes)
{
    EXPECT_DOUBLE_EQ(regionMegabytes(16), 0.016384);        // 16 x 1024 / 10^6
    EXPECT_DOUBLE_EQ(regionMegabytes(1024), 1.048576);      // 1 MB region of 2^20 bytes
    EXPECT_DOUBLE_EQ(regionMegabytes(65536), 67.108864);    // the largest row
}

TEST(MemoryRates, StridedReadsCountOneWordInIncrement)
{
    struct Case {
        int passes;
        double regionMB;
        double seconds;
        int increment;
        double mbPerSecond;
    };
    const Case cases[] = {
        {1000, 0.016384, 0.1, 32, 5.12},      // 1000 x 0.016384 / 0.1 / 32
        {1000, 0.016384, 0.1, 1, 163.84},     // every word: 32 times as many bytes
        {50, 4.194304, 0.125, 2, 838.8608},   // 4096 KB: 50 x 4.194304 / 0.125 / 2
        {3, 67.108864, 0.25, 16, 50.331648},  // 3 x 67.108864 / 0.25 / 16
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(stridedMegabytesPerSecond(c.passes, c.regionMB, c.seconds, c.increment),
                         c.mbPerSecond)
            << c.passes << " passes, increment " << c.increment;
    // the program prints the integer part: 5.12 MB/second is 5
    EXPECT_EQ(static_cast<int>(stridedMegabytesPerSecond(1000, regionMegabytes(16), 0.1, 32)), 5);
}

TEST(MemoryRates, VectorPassesRead16BytesPerRowElement)
{
    // row n: 2n elements of 4 bytes in each of two arrays, 16n bytes
    EXPECT_DOUBLE_EQ(vectorMegabytesPerPass(1000), 0.016);
    EXPECT_DOUBLE_EQ(vectorMegabytesPerPass(64000), 1.024);
    EXPECT_DOUBLE_EQ(vectorMegabytesPerPass(4096000), 65.536);

    struct Case {
        int passes;
        double megabytesPerPass;
        double seconds;
        double mbPerSecond;
    };
    const Case cases[] = {
        {6400, 0.016, 0.2, 512.0},     // 6400 x 0.016 / 0.2, the first row's first try
        {25, 1.024, 0.25, 102.4},      // 25 x 1.024 / 0.25
        {3, 65.536, 0.5, 393.216},     // 3 x 65.536 / 0.5
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(passMegabytesPerSecond(c.passes, c.megabytesPerPass, c.seconds),
                         c.mbPerSecond)
            << c.passes << " passes";
}

// ---- File speed: platterpacer and sharepacer --------------------------------------------

TEST(FileRates, MegabytesPerSecondOfTransfers)
{
    struct Case {
        double count;
        double bytes;
        double seconds;
        double megabytes;
        double mbPerSecond;
    };
    const Case cases[] = {
        {8, 1048576, 0.5, 8.388608, 16.777216},    // an 8 MB large file: 8 x 2^20 bytes
        {16, 1048576, 2.0, 16.777216, 8.388608},   // the 16 MB pass
        {4 * 200, 1024, 0.1, 0.8192, 8.192},       // 200 small files of 4 KB
        {16 * 200, 1024, 0.4, 3.2768, 8.192},      // 200 of 16 KB
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(transferMegabytes(c.count, c.bytes), c.megabytes) << c.count;
        EXPECT_DOUBLE_EQ(fileMegabytesPerSecond(transferMegabytes(c.count, c.bytes), c.seconds),
                         c.mbPerSecond)
            << c.count;
    }
}

TEST(FileRates, MillisecondsPerFileAndPerAccess)
{
    EXPECT_DOUBLE_EQ(millisecondsPerFile(0.2, 200), 1.0);    // 200 ms over 200 files
    EXPECT_DOUBLE_EQ(millisecondsPerFile(1.5, 200), 7.5);
    EXPECT_DOUBLE_EQ(millisecondsPerFile(0.003, 200), 0.015);

    EXPECT_EQ(accessesPerBatch, 25);
    struct Case {
        double seconds;
        int batches;
        double msPerAccess;
    };
    const Case cases[] = {
        {1.0, 40, 1.0},         // 40 batches of 25: 1000 accesses in 1000 ms
        {1.25, 1, 50.0},        // one batch of 25 that took 1250 ms
        {1.002, 4000, 0.01002}, // 100,000 accesses in 1002 ms
        {2.0, 16, 5.0},         // 400 accesses in 2000 ms
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(millisecondsPerAccess(c.seconds, c.batches), c.msPerAccess)
            << c.batches << " batches";
}

// ---- Frame rates: kitchenview and cubeflight --------------------------------------------

TEST(GraphicsRates, FramesPerSecond)
{
    EXPECT_DOUBLE_EQ(framesPerSecond(600, 10.0), 60.0);
    EXPECT_DOUBLE_EQ(framesPerSecond(6, 10.25), 6 / 10.25);  // 0.585..., printed 0.59
    EXPECT_DOUBLE_EQ(framesPerSecond(301, 5.0), 60.2);
    EXPECT_DOUBLE_EQ(framesPerSecond(15, 0.5), 30.0);        // a title update's half second
}

}  // namespace
