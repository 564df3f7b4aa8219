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

// ---- Whetstone, Dhrystone and Livermore ----------------------------------------------

TEST(WhetstoneRates, OperationsOfEachSection)
{
    struct Case {
        int section;
        float onePass;        // weight x 100 x operations per iteration
        float thousandPasses;
    };
    const Case cases[] = {
        {1, 19200, 19200000},    // 12 x 100 x 16 (the tenfold N1 loop is not counted)
        {2, 134400, 134400000},  // 14 x 100 x 96 (six updates of 16 per call)
        {3, 103500, 103500000},  // 345 x 100 x 3
        {4, 315000, 315000000},  // 210 x 100 x 15
        {5, 83200, 83200000},    // 32 x 100 x 26 (its 3,200, not the 3,199 iterations run)
        {6, 539400, 539400000},  // 899 x 100 x 6
        {7, 184800, 184800000},  // 616 x 100 x 3
        {8, 37200, 37200000},    // 93 x 100 x 4
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whetstoneOperations(c.section, 100, 1), c.onePass) << "N" << c.section;
        EXPECT_EQ(whetstoneOperations(c.section, 100, 1000), c.thousandPasses) << "N" << c.section;
    }
    EXPECT_EQ(whetstoneOperations(1, 1, 1), 192.0f) << "the size factor scales the count";
    EXPECT_EQ(whetstoneOperations(6, 10, 3), 161820.0f);  // 899 x 10 x 6 x 3
    // A single-precision product, far beyond an int: 19200 x 1000003 = 19200057600 lies
    // between 2^34 and 2^35, where floats are 2048 apart: 9375028.125 x 2048 rounds down.
    EXPECT_EQ(assigned<float>(whetstoneOperations(1, 100, 1000003)), 19200057344.0f);
}

TEST(WhetstoneRates, SectionRatesAreMillionsPerSecond)
{
    struct Case {
        float operations, seconds, rate;
    };
    const Case cases[] = {
        {19200, 0.001f, 19.2f},      // N1, one pass in a millisecond
        {19200000, 0.5f, 38.4f},     // N1, 1000 passes in half a second
        {539400, 0.25f, 2.1576f},    // N6, one pass
        {134400000, 2.0f, 67.2f},    // N2, 1000 passes
        {1048576, 1.0f, 1.048576f},  // 2^20 operations are not one million
        {19200, 0.0f, 0.0f},         // no time: no rate
        {19200, -0.5f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(whetstoneRate(c.operations, c.seconds), c.rate)
            << c.operations << " in " << c.seconds << " s";
}

TEST(WhetstoneRates, MwipsOfPassesAndSeconds)
{
    struct Case {
        int passes;
        float seconds, mwips;
    };
    // one pass of inner counts weight x 100 is ten million Whetstone instructions
    const Case cases[] = {
        {1, 1.0f, 10.0f},        // 10^7 instructions in a second
        {1000, 10.0f, 1000.0f},  // 10^10 in ten seconds
        {625, 2.5f, 2500.0f},
        {3, 0.5f, 60.0f},
        {625, 0.0f, 0.0f},       // no time: no rating
        {625, -1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(mwipsOf(c.passes, 100, c.seconds), c.mwips)
            << c.passes << " passes in " << c.seconds << " s";
    EXPECT_FLOAT_EQ(mwipsOf(1000, 10, 10.0f), 100.0f) << "the size factor scales the rating";
}

TEST(DhrystoneRates, TimeOfOneRun)
{
    struct Case {
        double seconds;
        int runs;
        double microseconds, nanoseconds;
    };
    const Case cases[] = {
        {2.5, 1000000, 2.5, 2500},
        {4.0, 10000000, 0.4, 400},
        {2.0, 20000000, 0.1, 100},
        {3.0, 1000, 3000, 3000000},
        {2.048, 1024000, 2.0, 2000},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(microsecondsPerRun(c.seconds, c.runs), c.microseconds)
            << c.runs << " runs in " << c.seconds << " s";
        EXPECT_DOUBLE_EQ(nanosecondsOf(microsecondsPerRun(c.seconds, c.runs)), c.nanoseconds)
            << c.runs << " runs in " << c.seconds << " s";
    }
}

TEST(DhrystoneRates, RunsPerSecondAndVaxMips)
{
    struct Case {
        int runs;
        double seconds, perSecond, vaxMips;
    };
    // the VAX 11/780, rated 1 MIPS, ran 1757 Dhrystones per second
    const Case cases[] = {
        {3514, 2.0, 1757, 1},
        {3514000, 2.0, 1757000, 1000},
        {17570000, 2.0, 8785000, 5000},
        {10000000, 4.0, 2500000, 1422.8799089356858},     // 1422 and 1546/1757
        {20480000, 2.048, 10000000, 5691.5196357427433},  // 5691 and 913/1757
    };
    for (const Case& c : cases) {
        const double perSecond = dhrystonesPerSecond(c.runs, c.seconds);
        EXPECT_DOUBLE_EQ(perSecond, c.perSecond) << c.runs << " runs in " << c.seconds << " s";
        EXPECT_DOUBLE_EQ(vaxMipsOf(perSecond), c.vaxMips) << perSecond << " per second";
    }
}

TEST(LivermoreRates, OperationsPerOuterLoopOfEachKernel)
{
    struct Case {
        int kernel, span;  // the spans of part 1, and two of part 3
        int iterations;
        int flopsPerIteration;
    };
    const Case cases[] = {
        {1, 1001, 1001, 5},
        {2, 101, 97, 4},       // n - 4
        {3, 1001, 1001, 2},
        {4, 1001, 600, 2},     // 3 x (996 div 5 = 199) + 3
        {4, 27, 15, 2},        // 3 x (22 div 5 = 4) + 3
        {5, 1001, 1000, 2},    // n - 1
        {6, 64, 1984, 2},      // 64 x (63 div 2 = 31)
        {6, 8, 24, 2},         // 8 x (7 div 2 = 3)
        {7, 995, 995, 16},
        {8, 100, 198, 36},     // 2n - 2
        {9, 101, 101, 17},
        {10, 101, 101, 9},
        {11, 1001, 1000, 1},   // n - 1
        {12, 1000, 1000, 1},
        {13, 64, 64, 7},
        {14, 1001, 1001, 11},
        {15, 101, 500, 33},    // 5n - 5
        {17, 101, 101, 9},
        {18, 100, 495, 44},    // 5n - 5
        {19, 101, 101, 6},
        {20, 1000, 1000, 26},
        {21, 101, 63125, 2},   // 625n: the 25 x 25 matrix product
        {22, 101, 101, 17},
        {23, 100, 495, 11},    // 5n - 5
        {24, 1001, 1000, 1},   // n - 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(livermoreIterations(c.kernel, c.span), c.iterations)
            << "kernel " << c.kernel << " over " << c.span;
        EXPECT_EQ(livermoreFlopsPerIteration[c.kernel], c.flopsPerIteration)
            << "kernel " << c.kernel;
    }
    EXPECT_EQ(livermoreFlopsPerIteration[16], 10) << "kernel 16's row; it counts its own";
    EXPECT_EQ(livermoreFlopsPerIteration[0], 0);
}

TEST(LivermoreRates, OperationsOfRepetitionsAndRuns)
{
    // kernel 1 of part 1 measured: 7 x 200 outer loops of 1001 iterations of 5 operations
    EXPECT_EQ(livermoreRepetitionOps(1400, 1001, 5), 7007000.0);
    // kernel 21 of part 1: 1 x 200 loops of 63125 iterations of 2
    EXPECT_EQ(livermoreRepetitionOps(200, 63125, 2), 25250000.0);
    // kernel 6 of part 3: 21 x 1600 loops of 24 iterations of 2
    EXPECT_EQ(livermoreRepetitionOps(33600, 24, 2), 1612800.0);
    EXPECT_EQ(livermoreRunOps(3, 7007000.0), 21021000.0);
    EXPECT_EQ(livermoreRunOps(1, 25250000.0), 25250000.0);

    // kernel 16: 10 per distance evaluation (k3), 2 per probe step (k2)
    EXPECT_EQ(livermoreSearchOps(3, 5), 56.0);
    EXPECT_EQ(livermoreSearchOps(0, 1), 10.0);
    EXPECT_EQ(livermoreSearchOps(1, 0), 2.0);
    EXPECT_EQ(livermoreSearchOps(40000, 60000), 680000.0);
}

TEST(LivermoreRates, KernelMflopsAndLoopOverhead)
{
    EXPECT_DOUBLE_EQ(livermoreMflops(21021000.0, 1.5), 14.014);
    EXPECT_DOUBLE_EQ(livermoreMflops(1000000.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(livermoreMflops(1048576.0, 1.0), 1.048576);  // not 2^20 operations
    EXPECT_DOUBLE_EQ(livermoreMflops(25250000.0, 0.25), 101.0);

    EXPECT_DOUBLE_EQ(livermoreLoopOverhead(0.25, 1000000), 2.5e-7);
    EXPECT_DOUBLE_EQ(livermoreLoopOverhead(0.32, 16000), 2.0e-5);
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
