// Unit tests of the Livermore kernels, data, checksums, comparisons and driver rules, built
// with each build's settings so that they run in the build's own arithmetic.
//
// LLOOPS_EXACT: this build's arithmetic is the one its expected table was made with (IEEE
// double without fused multiply-add), so every checksum must match the table's text.
// LLOOPS_DIFFERING: the checksums this build is known not to reproduce, as words part/kernel
// ("1/6" for part 1, kernel 6); exactly these differ from the table's text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpuidh.h"
#include "livermore_data.h"
#include "livermore_testing.h"
#include "rates.h"

namespace {

#if defined(LLOOPS_EXACT) && LLOOPS_EXACT
constexpr bool exactBuild = true;
#else
constexpr bool exactBuild = false;
#endif
#if defined(LLOOPS_DIFFERING)
constexpr const char* knownDiffering = LLOOPS_DIFFERING;
#else
constexpr const char* knownDiffering = nullptr;  // not known: only the digits are checked
#endif

// True when the build names the checksum of kernel which in part (0 to 2) as differing.
bool listedAsDiffering(int part, int which)
{
    const std::string words = std::string(" ") + knownDiffering + " ";
    return words.find(" " + std::to_string(part + 1) + "/" + std::to_string(which) + " ") !=
           std::string::npos;
}

// Digits that every build's checksums keep: the last bits of the data and of each operation
// differ between arithmetics, and kernels 12 and 13 magnify that to the seventh digit.
constexpr int digitsEveryBuildKeeps = 6;

// Sets up a phase of a part: the multiplier, every kernel with the given repetitions.
void startPhase(int part, int multiplier, int repeats)
{
    as2.part = part;
    as2.multiplier = multiplier;
    as2.repDone = 0;
    as2.pass = 0;
    as2.overheadSecs = 0;
    runRel = 0;
    reliability = 0;
    for (int k = 0; k < kernelSlots; k++) as2.repeats[part][k] = repeats;
}

// The measured-run multiplier of a part, with which the tables were made.
int measuredMultiplier(int part)
{
    return 200 * partFactor[part];
}

// ---- Data generation ---------------------------------------------------------------------

TEST(Generator, FirstOutputsFromTheStartState)
{
    double values[3] = {0, 0, 0};
    fillSequence(values, 3);
    const double first[3] = {0.099987502600975, 0.0999876548118634, 0.09998750241307067};
    for (int k = 0; k < 3; k++) {
        if (exactBuild)
            EXPECT_EQ(values[k], first[k]) << "output " << k;
        else  // one rounding less (x87, fused multiply-add) may move the last bit
            EXPECT_DOUBLE_EQ(values[k], first[k]) << "output " << k;
    }

    double again[2];
    fillSequence(again, 2);  // every run starts from the start state
    EXPECT_EQ(again[0], values[0]);
    EXPECT_EQ(again[1], values[1]);
}

TEST(Iqranf, FirstIndicesOfEachPart)
{
    // Park-Miller with seeds 256, 12491249 and 1499352848, worked in integers
    const int first[partCount][6] = {{3, 674, 435, 415, 389, 54},
                                     {762, 265, 226, 2, 222, 718},
                                     {490, 273, 798, 535, 736, 617}};
    for (int part = 0; part < partCount; part++) {
        as2.part = part;
        iqranf();
        for (int i = 0; i < 6; i++) EXPECT_EQ(ix[i], first[part][i]) << "part " << part + 1 << " index " << i;
        for (int i = 0; i < 1001; i++) ASSERT_TRUE(ix[i] >= 1 && ix[i] <= 1000) << "part " << part + 1 << " index " << i;
    }
}

// ---- Kernels, checksums and restores -----------------------------------------------------

// Every kernel of every part with the measured-run multiplier: once with one repetition, once
// with two. The second repetition starts from restored data, so both give the same text. An
// exact build matches the whole table, a build that names its differing checksums matches all
// the others; every build keeps the digits every arithmetic keeps.
TEST(Checksums, MatchTheExpectedTableAndSurviveRestores)
{
    for (int part = 0; part < partCount; part++) {
        startPhase(part, measuredMultiplier(part), 1);
        kernels();
        std::string once[kernelSlots];
        for (int k = 1; k <= kernelCount; k++) once[k] = sumText(as2.checksum[part][k]);

        startPhase(part, measuredMultiplier(part), 2);
        kernels();
        for (int k = 1; k <= kernelCount; k++) {
            SCOPED_TRACE("part " + std::to_string(part + 1) + " kernel " + std::to_string(k));
            EXPECT_EQ(sumText(as2.checksum[part][k]), once[k]) << "after a restore";
            if (exactBuild) {
                EXPECT_EQ(once[k], sumText(expectedSums[part][k]));
            } else {
                if (knownDiffering != nullptr && listedAsDiffering(part, k)) {
                    EXPECT_NE(once[k], sumText(expectedSums[part][k])) << "listed as differing";
                } else if (knownDiffering != nullptr) {
                    EXPECT_EQ(once[k], sumText(expectedSums[part][k]));
                }
                as2.referenceSum = expectedSums[part][k];
                check(k);
                EXPECT_GE(as2.accuracy[part][k], digitsEveryBuildKeeps) << once[k];
            }
        }
    }
}

TEST(Checksums, KernelSixteenCountsOverTheWholeRepetition)
{
    // k2 and k3 grow with every outer loop, so the count follows the multiplier
    startPhase(0, measuredMultiplier(0), 1);
    runKernel(16);
    const double measured = as2.checksum[0][16];
    startPhase(0, measuredMultiplier(0) / 2, 1);
    runKernel(16);
    EXPECT_EQ(measured, expectedSums[0][16]);
    // every outer loop counts the same, and half the loops count half as much
    EXPECT_GT(as2.k2 + as2.k3, 0);
    EXPECT_EQ(measured - as2.checksum[0][16], as2.k2 + as2.k3);
}


// What reliability mode writes of part 1 kernel 13 when only its first repetition is
// compared with the table: nothing, or one Non-standard line.
static void expectFirstComparedOnce(const std::string& written)
{
    const std::string got = sumText(as2.checksum[0][13]);
    const std::string expected = sumText(expectedSums[0][13]);
    if (got == expected)
        EXPECT_EQ(written, "");
    else
        EXPECT_EQ(written, " Section 1 Test 13 pass     1 Non-standard result was " + got +
                               " expected " + expected + "\n");
}

TEST(Protocol, OneRepetitionTakesItsChecksumOnceAndKeepsItsData)
{
    TempResults results;
    startPhase(0, measuredMultiplier(0), 1);
    reliability = 1;
    runRel = 1;  // every checksum taken is compared and any difference written
    nsRes = 0;
    compareFail = 0;
    runKernel(13);
    runRel = 0;
    reliability = 0;

    expectFirstComparedOnce(results.text());
    EXPECT_EQ(compareFail, 0);
    EXPECT_EQ(as2.repDone, 0);
    EXPECT_EQ(as2.loopDone, as2.loopCount);

    // the particles and the grid stay as the last outer loop left them
    EXPECT_NE(std::memcmp(p, as1.p0, as2.span * sizeof as1.p0[0]), 0);
    EXPECT_NE(std::memcmp(h, as1.h0, sizeof as1.h0), 0);
}

// Each outer loop said to cost a second: every measurement's corrected time is far below
// zero, so the kernel is measured three times in all and its uncorrected time is kept. The
// measurements, of one repetition each, start from restored data: the particles and grid of
// kernel 13 give the checksum of a single measurement.
TEST(Protocol, TimeBelowTheOverheadIsMeasuredThreeTimesThenKeptUncorrected)
{
    startPhase(0, measuredMultiplier(0), 1);
    runKernel(13);
    const std::string once = sumText(as2.checksum[0][13]);
    const double flops = as2.kernelFlops[0][13];
    EXPECT_EQ(as2.remeasured, 0) << "no measurement is taken again between phases";

    startPhase(0, measuredMultiplier(0), 1);
    as2.pass = 1;
    as2.overheadSecs = 1.0;
    testing::internal::CaptureStdout();
    runKernel(13);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(as2.remeasured, extraMeasurements);
    EXPECT_EQ(extraMeasurements, 2);
    EXPECT_EQ(as2.kernelSecs[0][13], secs) << "the last measurement, uncorrected";
    EXPECT_GT(as2.kernelSecs[0][13], 0.0);
    EXPECT_EQ(as2.kernelFlops[0][13], flops) << "the operations of one measurement";
    EXPECT_EQ(flops, 1.0 * 36 * measuredMultiplier(0) * 64 * 7);
    EXPECT_GT(as2.kernelMflops[0][13], 0.0);
    EXPECT_DOUBLE_EQ(as2.kernelMflops[0][13], flops / 1e6 / as2.kernelSecs[0][13]);
    EXPECT_EQ(sumText(as2.checksum[0][13]), once) << "each measurement from restored data";
    EXPECT_EQ(as2.repDone, 0);
    EXPECT_EQ(as2.loopDone, as2.loopCount);
    EXPECT_EQ(printed, rowText(13)) << "one row, for the measurement kept";
}

// Reliability mode over the same three measurements: six repetitions, each compared once, and
// a first checksum that differs from the table (in builds of other arithmetic) is reported
// once, not again at the start of each measurement taken again.
TEST(Protocol, MeasurementsTakenAgainAreComparedWithTheFirst)
{
    TempResults results;
    startPhase(0, measuredMultiplier(0), 2);
    as2.pass = 1;
    as2.overheadSecs = 1.0;
    reliability = 1;
    runRel = 1;
    nsRes = 0;
    compareFail = 0;
    testing::internal::CaptureStdout();
    runKernel(13);
    const std::string printed = testing::internal::GetCapturedStdout();
    runRel = 0;
    reliability = 0;

    EXPECT_EQ(as2.remeasured, extraMeasurements);
    expectFirstComparedOnce(results.text());
    EXPECT_EQ(compareFail, 0);
    EXPECT_EQ(failCount, 0);
    EXPECT_EQ(printed, rowText(13));
}

TEST(Protocol, OperationCountsInPartThree)
{
    struct Case {
        int kernel;
        int perOuterLoop;
    };
    // kernel 4: 3 * ((27 - 5) div 5) + 3; kernel 6: 8 * (7 div 2)
    const Case cases[] = {{4, 15}, {6, 24}};
    for (const Case& c : cases) {
        startPhase(2, 1, 1);
        runKernel(c.kernel);
        EXPECT_EQ(livermoreIterations(c.kernel, spanTable[2][c.kernel]), c.perOuterLoop);
        const double expected = 1.0 * repetitionTable[2][c.kernel] * c.perOuterLoop *
                                livermoreFlopsPerIteration[c.kernel];
        EXPECT_EQ(as2.kernelFlops[2][c.kernel], expected) << "kernel " << c.kernel;
    }
}

// ---- Agreeing digits ---------------------------------------------------------------------

TEST(Check, AgreeingDigits)
{
    struct Case {
        double reference, checksum;
        int digits;
    };
    const Case cases[] = {
        {5.253344778937972e+02, 5.253344778937972e+02, 16},  // equal
        {0.0, 0.0, 16},
        {5.0, -5.0, 0},  // opposite signs
        {-2.5, 2.5, 0},
        {1.0, 1.001, 3},
        {-3.0, -3.0000003, 7},
        {1.0, 1.0 + 1e-10, 10},
        {1.501268005625798e+05, 1.501268005625795e+05, 15},  // part 1 kernel 8: reference, ARM
        {2.947368618589360e+01, 2.947368618589361e+01, 16},  // near, rounded up to 16
    };
    as2.part = 1;
    for (const Case& c : cases) {
        as2.referenceSum = c.reference;
        as2.checksum[1][9] = c.checksum;
        check(9);
        EXPECT_EQ(as2.accuracy[1][9], c.digits) << c.reference << " against " << c.checksum;
    }
}

// ---- Comparisons -------------------------------------------------------------------------

class CheckOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reliability = 1;
        compareFail = 0;
        nsRes = 0;
        failCount = 0;
        as2.part = 1;
        as2.remeasured = 0;
    }
    void TearDown() override { reliability = 0; }

    // One repetition of a kernel with the given checksum.
    void repetition(int which, int repDone, double sum)
    {
        as2.repDone = repDone;
        as2.checksum[1][which] = sum;
        checkOut(which);
    }

    TempResults results;
};

TEST_F(CheckOutTest, StandardResultsWriteNothing)
{
    for (int rep = 1; rep <= 4; rep++) repetition(5, rep, expectedSums[1][5]);
    EXPECT_EQ(results.text(), "");
    EXPECT_EQ(nsRes, 0);
    EXPECT_EQ(compareFail, 0);
    EXPECT_EQ(sumscomp[1][5], expectedSums[1][5]);
}

TEST_F(CheckOutTest, DifferingFirstChecksumBecomesTheComparisonValue)
{
    const double perturbed = expectedSums[1][5] * (1 + 1e-12);
    ASSERT_NE(sumText(perturbed), sumText(expectedSums[1][5]));
    for (int rep = 1; rep <= 4; rep++) repetition(5, rep, perturbed);
    EXPECT_EQ(results.text(), " Section 2 Test  5 pass     1 Non-standard result was " + sumText(perturbed) +
                                  " expected " + sumText(expectedSums[1][5]) + "\n");
    EXPECT_EQ(nsRes, 1);
    EXPECT_EQ(compareFail, 0);
    EXPECT_EQ(sumscomp[1][5], perturbed);
}

TEST_F(CheckOutTest, AtMostFiveDifferencesPerKernelAndOneHeader)
{
    const double standard = expectedSums[1][5];
    const double other = standard * (1 - 1e-9);
    repetition(5, 1, standard);
    for (int rep = 2; rep <= 8; rep++) repetition(5, rep, other);
    repetition(5, 9, standard);  // agreeing again
    std::string expected = " ERRORS - maximum of 5 reported per loop\n";
    for (int rep = 2; rep <= 6; rep++) {
        char line[160];
        std::snprintf(line, sizeof line, " Section 2 Test  5 pass %5d Different result was %s expected %s\n",
                      rep, sumText(other).c_str(), sumText(standard).c_str());
        expected += line;
    }
    EXPECT_EQ(results.text(), expected);
    EXPECT_EQ(compareFail, 7);
    EXPECT_EQ(nsRes, 0);

    // the next kernel counts its own five; the header is not written again
    repetition(6, 1, expectedSums[1][6]);
    repetition(6, 2, expectedSums[1][6] * 2);
    EXPECT_EQ(results.text(), expected + " Section 2 Test  6 pass     2 Different result was " +
                                  sumText(expectedSums[1][6] * 2) + " expected " +
                                  sumText(expectedSums[1][6]) + "\n");
    EXPECT_EQ(compareFail, 8);
}

// A kernel measured three times over three repetitions each: the repetitions of the
// measurements taken again are numbered on (4 to 9), compared with the first measurement's
// first checksum, and count towards the same five reports.
TEST_F(CheckOutTest, MeasurementsTakenAgainGoOnFromTheFirst)
{
    const double standard = expectedSums[1][5];
    const double other = standard * (1 - 1e-9);
    as2.repeats[1][5] = 3;
    const double sums[3][3] = {{standard, other, other}, {other, standard, other}, {other, other, other}};
    for (int measurement = 0; measurement < 3; measurement++) {
        as2.remeasured = measurement;
        for (int rep = 1; rep <= 3; rep++) repetition(5, rep, sums[measurement][rep - 1]);
    }
    std::string expected = " ERRORS - maximum of 5 reported per loop\n";
    for (int pass : {2, 3, 4, 6, 7}) {
        char line[160];
        std::snprintf(line, sizeof line, " Section 2 Test  5 pass %5d Different result was %s expected %s\n",
                      pass, sumText(other).c_str(), sumText(standard).c_str());
        expected += line;
    }
    EXPECT_EQ(results.text(), expected);
    EXPECT_EQ(compareFail, 7);
    EXPECT_EQ(failCount, 7);
    EXPECT_EQ(nsRes, 0);
    EXPECT_EQ(sumscomp[1][5], standard);
}

TEST_F(CheckOutTest, NonStandardFirstChecksumIsReportedOnceOverTheMeasurements)
{
    const double first = expectedSums[1][5] * (1 + 1e-12);
    as2.repeats[1][5] = 2;
    for (int measurement = 0; measurement < 3; measurement++) {
        as2.remeasured = measurement;
        repetition(5, 1, first);
        // the last repetition gives the table's value, which differs from the first
        repetition(5, 2, measurement == 2 ? expectedSums[1][5] : first);
    }
    EXPECT_EQ(results.text(), " Section 2 Test  5 pass     1 Non-standard result was " + sumText(first) +
                                  " expected " + sumText(expectedSums[1][5]) + "\n"
                                  " ERRORS - maximum of 5 reported per loop\n"
                                  " Section 2 Test  5 pass     6 Different result was " +
                                  sumText(expectedSums[1][5]) + " expected " + sumText(first) + "\n");
    EXPECT_EQ(nsRes, 1);
    EXPECT_EQ(compareFail, 1);
    EXPECT_EQ(sumscomp[1][5], first);
}

TEST_F(CheckOutTest, EndOfRunComparison)
{
    reliability = 0;
    for (int part = 0; part < partCount; part++)
        for (int k = 1; k <= kernelCount; k++) as2.checksum[part][k] = expectedSums[part][k];
    checkOut(25);
    EXPECT_EQ(results.text(), " Numeric results were as expected\n\n");

    as2.checksum[1][7] = -as2.checksum[1][7];
    as2.checksum[2][24] = 14;
    checkOut(25);
#if defined(LLOOPS_X86) && LLOOPS_X86
    const std::string advice = " Compiler #define or values in LLloops might to be changed\n\n";
#else
    const std::string advice = "\n Compiler #define or values in LLloops might to be changed\n\n";
#endif
    EXPECT_EQ(results.text(), " Numeric results were as expected\n\n"
                              " Section 2 Test  7 Non-standard result was " + sumText(-expectedSums[1][7]) +
                              " expected " + sumText(expectedSums[1][7]) + "\n"
                              " Section 3 Test 24 Non-standard result was  1.400000000000000e+01"
                              " expected  1.300000000000000e+01\n" + advice);
}

// ---- Driver rules ------------------------------------------------------------------------

TEST(Arguments, ReliabilityModeSeconds)
{
    struct Case {
        std::initializer_list<const char*> args;
        double seconds;
    };
    const Case cases[] = {
        {{"lloops"}, 0},
        {{"lloops", "N"}, 0},          // one argument never selects the mode
        {{"lloops", "30"}, 0},
        {{"lloops", "N", "30"}, 30},
        {{"lloops", "Y", "1"}, 1},     // the first argument only decides the prompt
        {{"lloops", "N", "60"}, 60},
        {{"lloops", "N", "100"}, 60},  // at most a minute per kernel
        {{"lloops", "N", "0"}, 0},
        {{"lloops", "N", "-5"}, 0},
        {{"lloops", "N", "many"}, 0},
        {{"lloops", "N", "12s"}, 12},  // read as a number, the rest ignored
        {{"lloops", "N", "2", "9"}, 2},
        // read as a decimal integer: blanks and a sign before it, nothing else
        {{"lloops", "N", " 7"}, 7},
        {{"lloops", "N", "+7"}, 7},
        {{"lloops", "N", "-0"}, 0},
        {{"lloops", "N", "+-7"}, 0},
        {{"lloops", "N", "0x10"}, 0},
        {{"lloops", "N", "1e3"}, 1},
        {{"lloops", "N", ""}, 0},
        {{"lloops", "N", "-"}, 0},
        // beyond int and beyond long: a larger value is a minute, a smaller one no mode
        {{"lloops", "N", "2147483647"}, 60},
        {{"lloops", "N", "2147483648"}, 60},
        {{"lloops", "N", "4294967297"}, 60},
        {{"lloops", "N", "99999999999999999999"}, 60},
        {{"lloops", "N", "-2147483649"}, 0},
        {{"lloops", "N", "-99999999999999999999"}, 0},
    };
    for (const Case& c : cases) {
        char* argv[5] = {};
        int argc = 0;
        for (const char* a : c.args) argv[argc++] = const_cast<char*>(a);
        EXPECT_EQ(reliabilitySeconds(argc, argv), c.seconds)
            << "with " << argc << " words, the third '" << (argc > 2 ? argv[2] : "") << "'";
    }
}

TEST(Calibration, RepeatsScaleToTheTarget)
{
    EXPECT_EQ(calibratedRepeats(1.0, 0.5, 3, 400, 1), 13);    // 2 x 3 x 2, plus one
    EXPECT_EQ(calibratedRepeats(2.0, 0.25, 1, 100, 2), 3);    // 8 x 1 x 0.25, plus one
    EXPECT_EQ(calibratedRepeats(1.0, 1.0, 10, 100, 1), 6);    // the multiplier ratio is not whole
    EXPECT_EQ(calibratedRepeats(60.0, 0.75, 1, 16, 8), 1);    // 0.8, truncated, plus one
    EXPECT_EQ(calibratedRepeats(1.0, 1.0 / 1024, 8, 3200, 8), 16385);  // 1024 x 8 x 2, plus one
}

TEST(Remeasure, AgainWhileTheCorrectedTimeIsNotPositiveAtMostTwice)
{
    struct Case {
        double secs, corrected;
        int extraTaken;
        bool again;
        double kept;
    };
    const Case cases[] = {
        {0.30, 0.25, 0, false, 0.25},    // positive at once: the corrected time
        {0.30, 1e-9, 0, false, 1e-9},    // however small
        {0.30, 0.0, 0, true, 0.30},      // zero is not a time
        {0.30, -0.01, 0, true, 0.30},    // below the overhead
        {0.30, -0.01, 1, true, 0.30},
        {0.30, -0.01, 2, false, 0.30},   // two taken again: the uncorrected time
        {0.30, 0.0, 2, false, 0.30},
        {0.02, -5.0, 3, false, 0.02},
        {0.30, 0.25, 2, false, 0.25},    // positive at the last one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(measureAgain(c.corrected, c.extraTaken), c.again)
            << c.corrected << " s after " << c.extraTaken << " taken again";
        if (!c.again) {
            EXPECT_EQ(keptSecs(c.secs, c.corrected), c.kept) << c.secs << " s, corrected " << c.corrected;
        }
    }
}

TEST(Statistics, SpansAndWeightedMeans)
{
    double mflops[partCount][kernelSlots] = {};
    int spans[partCount][kernelSlots] = {};
    for (int part = 0; part < partCount; part++) {
        for (int k = 1; k <= kernelCount; k++) {
            mflops[part][k] = part == 0 ? 1.0 : part == 1 ? 2.0 : 4.0;
            spans[part][k] = spanTable[part][k];
        }
    }
    mflops[0][3] = 0.5;  // below kernel 1, where the minimum starts
    const double one[partCount] = {1, 1, 1};
    const int doSpan[partCount] = {471, 90, 19};
    for (int part = 0; part < partCount; part++)
        EXPECT_EQ(statistics(mflops, spans, part, part, one).doSpan, doSpan[part]);

    const Statistics part1 = statistics(mflops, spans, 0, 0, one);
    EXPECT_EQ(part1.maximum, 1.0);
    EXPECT_EQ(part1.minimum, 0.5);
    EXPECT_DOUBLE_EQ(part1.average, 23.5 / 24);
    EXPECT_DOUBLE_EQ(part1.harmonic, 24 / 25.0);

    mflops[0][3] = 1.0;
    const Statistics overall = statistics(mflops, spans, 0, 2, partWeight);
    EXPECT_EQ(overall.doSpan, 167);
    EXPECT_EQ(overall.maximum, 4.0);
    EXPECT_EQ(overall.minimum, 1.0);
    EXPECT_DOUBLE_EQ(overall.average, (24 * 1.0 + 48 * 2.0 + 24 * 4.0) / 96);
    EXPECT_DOUBLE_EQ(overall.harmonic, 96 / (24 / 1.0 + 48 / 2.0 + 24 / 4.0));
    EXPECT_NEAR(overall.geometric, 2.0, 1e-12);

    for (int k = 1; k <= kernelCount; k++) mflops[1][k] = -1.0;  // times below the overhead
    EXPECT_EQ(statistics(mflops, spans, 1, 1, one).maximum, 0.0);
}

TEST(Report, MflopsLinesDropDecimalsFromTenThousand)
{
    double mflops[kernelSlots] = {};
    for (int k = 1; k <= kernelCount; k++) mflops[k] = 100 * k + 0.25;
    mflops[2] = 12345.6;
    mflops[13] = 9999.94;
    mflops[24] = 10000.0;
    TempResults results;
    writeMflopsLines(outfile, mflops);
    EXPECT_EQ(results.text(),
              "  100.2  12346  300.2  400.2  500.2  600.2  700.2  800.2  900.2 1000.2 1100.2 1200.2\n"
              " 9999.9 1400.2 1500.2 1600.2 1700.2 1800.2 1900.2 2000.2 2100.2 2200.2 2300.2  10000\n\n");
}

}  // namespace
