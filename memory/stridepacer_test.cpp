// Unit tests of stridepacer's strided reads: which words each test reads, the margin past
// the largest region, and the row's result line when a word read has lost a bit.
#include "stridepacer_reads.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int pattern = 0x55555555;
constexpr int region16K = 4096;  // words of the 16 KB row

// The words a pass of a test reads, by the rule: block starts j = 0, j + block, ... while
// j < words; in each block j + i x increment for i = 0 up to block / increment - 1.
std::set<int> wordsRead(int test, int words)
{
    std::set<int> read;
    for (int j = 0; j < words; j += testBlock[test])
        for (int i = 0; i < testBlock[test] / testIncrement[test]; i++)
            read.insert(j + i * testIncrement[test]);
    return read;
}

// A filled 16 KB region and its 1000-word margin, as a row leaves it.
class StrideReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        andsumx = pattern;
        fillRegion(region16K + 1000);
        array[region16K + 1000] = 0;  // past the fill: a read here would clear every bit
        wordsToTest = region16K;
        andsum1 = pattern;
    }
    void TearDown() override { array[region16K + 1000] = 0; }
};

TEST_F(StrideReads, EachTestReadsExactlyItsWords)
{
    const int lastRead[7] = {0, 4576, 4592, 4216, 4092, 4094, 4095};
    const std::size_t countRead[7] = {0, 144, 288, 528, 1024, 2048, 4096};
    for (testToRun = 1; testToRun <= 6; testToRun++) {
        const std::set<int> expected = wordsRead(testToRun, region16K);
        EXPECT_EQ(*expected.rbegin(), lastRead[testToRun]) << "test " << testToRun;
        EXPECT_EQ(expected.size(), countRead[testToRun]) << "test " << testToRun;
        // Clear one bit in one word at a time: the AND shows it exactly when the word is read.
        passes1 = 1;
        int misses = 0;
        for (int w = 0; w < region16K + 1000; w++) {
            array[w] = pattern & ~0x10;
            andsum1 = pattern;
            runAll();
            array[w] = pattern;
            const bool seen = andsum1 != pattern;
            if (seen != (expected.count(w) > 0) && misses++ < 5)
                ADD_FAILURE() << "test " << testToRun << " word " << w
                              << (seen ? " read, but should not be" : " not read");
        }
        EXPECT_EQ(misses, 0) << "test " << testToRun;
    }
}

TEST_F(StrideReads, PassesRepeatTheSameReads)
{
    array[4092] = pattern & ~0x1000;
    passes1 = 3;
    testToRun = 4;
    runAll();
    EXPECT_EQ(andsum1, pattern & ~0x1000);
    testToRun = 3;  // inc8words never reads word 4092
    andsum1 = pattern;
    runAll();
    EXPECT_EQ(andsum1, pattern);
}

TEST(StrideRegion, LastBlocksStayInsideTheFilledMargin)
{
    const int kbytes[10] = {16, 32, 64, 128, 256, 512, 1024, 4096, 16384, 65536};
    for (int kb : kbytes) {
        const int words = kb * 1024 / 4;
        for (int test = 1; test <= 6; test++) {
            int lastStart = (words - 1) / testBlock[test] * testBlock[test];
            int last = lastStart + testBlock[test] - testIncrement[test];
            EXPECT_LT(last, words + 1000) << kb << " KB, test " << test;
        }
        EXPECT_LE(words + 1000, arrayWords) << kb << " KB";
    }
}

TEST_F(StrideReads, ClearedBitMakesTheRowWrong)
{
    const int rates[6] = {5, 10, 20, 40, 80, 160};
    char text[1000];
    array[100] = pattern & ~0x4;  // word 100 is read by inc4words, inc2words and inc1word
    passes1 = 1;
    for (testToRun = 1; testToRun <= 6; testToRun++) runAll();
    rowText(text, sizeof text, 16, rates);
    EXPECT_STREQ(text, " Wrong result Expected 0x55555555 Was 0x55555551 at 16 KB\n");

    array[100] = pattern;
    andsum1 = pattern;
    for (testToRun = 1; testToRun <= 6; testToRun++) runAll();
    rowText(text, sizeof text, 16, rates);
    EXPECT_STREQ(text, "      16      5     10     20     40     80    160\n");
}

TEST(StrideRow, WrongResultShowsAllEightDigits)
{
    const int rates[6] = {};
    char text[1000];
    andsumx = pattern;
    andsum1 = 0x00000005;
    rowText(text, sizeof text, 65536, rates);
    EXPECT_STREQ(text, " Wrong result Expected 0x55555555 Was 0x00000005 at 65536 KB\n");
}

}  // namespace
