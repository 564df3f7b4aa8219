// Unit tests of the Whetstone sections in this build's arithmetic, of the per-section
// bookkeeping and rates (their formulas: common/rates_test.cpp), and of the pass calibration
// on given run times.
#include "whets.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "rates.h"

namespace {

std::string text(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Result values of one pass as printed ("%24.17f"). The floating-point values come from an
// independent model of the arithmetic: with every operation rounded to single precision
// (VFP) and with each expression evaluated in x87 extended precision and rounded to single
// when assigned. The two differ in the last bit of N1, N2 and N6; the library functions of
// N5 and N8 work in double precision on both and agree. The VFPv4 build, where g++ fuses
// some multiply-adds of N1 and N2, ends at the VFP values all the same.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ > 0
const char* const expectedN1 = "    -1.12475025653839111";  // 0xBF8FF7D1
const char* const expectedN2 = "    -1.12274754047393799";  // 0xBF8FB631
const char* const expectedN6 = "     0.99999988079071045";  // 0x3F7FFFFE
#else
const char* const expectedN1 = "    -1.12475013732910156";  // 0xBF8FF7D0
const char* const expectedN2 = "    -1.12274742126464844";  // 0xBF8FB630
const char* const expectedN6 = "     0.99999982118606567";  // 0x3F7FFFFD
#endif
const char* const expectedOnePass[9] = {
    nullptr,
    expectedN1,
    expectedN2,
    "     1.00000000000000000",
    "    12.00000000000000000",
    "     0.49904659390449524",  // 0x3EFF8309
    expectedN6,
    "     3.00000000000000000",
    "     0.75110864639282227",  // 0x3F4048A8
};
const char* const expectedHeadings[9] = {
    nullptr,           "N1 floating point", "N2 floating point", "N3 if then else  ",
    "N4 fixed point   ", "N5 sin,cos etc.  ", "N6 floating point", "N7 assignments   ",
    "N8 exp,sqrt etc. "};

TEST(Whetstones, OnePassResultsAndBookkeeping)
{
    TimeUsed = 0;
    testing::internal::CaptureStdout();
    whetstones(1, sizeFactor, firstCalibrationRun);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a calibration run prints nothing";

    SPDP sum = 0, times = 0;
    for (int section = 1; section < 9; section++) {
        EXPECT_EQ(text("%24.17f", results[section]), expectedOnePass[section])
            << "section " << section;
        EXPECT_STREQ(headings[section], expectedHeadings[section]);
        EXPECT_GE(loop_time[section], 0);
        sum = sum + results[section];
        times = times + loop_time[section];
    }
    EXPECT_FLOAT_EQ(Check, sum);
    EXPECT_FLOAT_EQ(TimeUsed, times);
}

TEST(Whetstones, LaterRunsKeepTheFirstRunsResults)
{
    TimeUsed = 0;
    whetstones(1, sizeFactor, firstCalibrationRun);
    SPDP first[9];
    SPDP firstCheck = 0;
    for (int section = 1; section < 9; section++) {
        first[section] = results[section];
        firstCheck = firstCheck + results[section];
    }

    // Two passes leave other values (t alternates between passes), but a run of kind 2 to 10
    // records nothing.
    TimeUsed = 0;
    whetstones(2, sizeFactor, 2);
    for (int section = 1; section < 9; section++)
        EXPECT_EQ(results[section], first[section]) << "section " << section;
    EXPECT_NE(Check, firstCheck) << "the check sum is the run's own";
}

TEST(Whetstones, MeasuredRunPrintsOneLinePerSectionWithTheRecordedResults)
{
    TimeUsed = 0;
    whetstones(1, sizeFactor, firstCalibrationRun);
    TimeUsed = 0;
    testing::internal::CaptureStdout();
    whetstones(1, sizeFactor, measuredRun);
    std::string out = testing::internal::GetCapturedStdout();

    std::string expected;
    for (int section = 1; section < 9; section++) {
        bool mflops = section == 1 || section == 2 || section == 6;
        EXPECT_EQ(loop_mops[section] == mopsMarker, mflops) << "section " << section;
        if (!mflops) {
            EXPECT_EQ(loop_mflops[section], 0) << "section " << section;
        }
        // the rate of the section's own operations of one pass in its own time
        EXPECT_FLOAT_EQ(mflops ? loop_mflops[section] : loop_mops[section],
                        whetstoneRate(whetstoneOperations(section, sizeFactor, 1),
                                      loop_time[section]))
            << "section " << section;
        expected += std::string(expectedHeadings[section]) + " " + expectedOnePass[section] + "    ";
        if (mflops)
            expected += text(" %9.3f", loop_mflops[section]) + "          " +
                        text("%9.3f\n", loop_time[section]);
        else
            expected += "           " + text("%9.3f", loop_mops[section]) +
                        text("%9.3f\n", loop_time[section]);
    }
    EXPECT_EQ(out, expected);
}

TEST(Pout, RateTypesAndZeroTimes)
{
    struct Case {
        int type;
        SPDP time;
        const char* line;
        SPDP mflops, mops;
    };
    const Case cases[] = {
        {1, 0.0f, "N1 floating point     -1.50000000000000000         0.000              0.000\n",
         0, mopsMarker},
        {1, 0.5f, "N1 floating point     -1.50000000000000000        38.400              0.500\n",
         38.4f, mopsMarker},
        {2, 0.0f, "N1 floating point     -1.50000000000000000                   0.000    0.000\n",
         0, 0},
        {2, -1.0f, "N1 floating point     -1.50000000000000000                   0.000   -1.000\n",
         0, 0},
        {2, 0.25f, "N1 floating point     -1.50000000000000000                  76.800    0.250\n",
         0, 76.8f},
    };
    for (const Case& c : cases) {
        results[1] = -1.5f;
        Check = 1;
        TimeUsed = 2;
        testing::internal::CaptureStdout();
        pout("N1 floating point", 19200000.0f, c.type, 4.0f, c.time, measuredRun, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_FLOAT_EQ(loop_mflops[1], c.mflops);
        EXPECT_EQ(loop_mops[1] == mopsMarker, c.mops == mopsMarker);
        if (c.mops != mopsMarker) {
            EXPECT_FLOAT_EQ(loop_mops[1], c.mops);
        }
        EXPECT_EQ(results[1], -1.5f) << "the measured run keeps the recorded result";
        EXPECT_EQ(Check, 5.0f);
        EXPECT_EQ(TimeUsed, 2 + c.time);
        EXPECT_EQ(loop_time[1], c.time);
    }
}

// ---- Calibration on given run times ---------------------------------------------------

struct RunCall {
    int passes, calibrate;
};
std::vector<SPDP> givenTimes;
std::vector<RunCall> calls;

SPDP givenRun(int passes, int calibrate)
{
    calls.push_back({passes, calibrate});
    return calls.size() <= givenTimes.size() ? givenTimes[calls.size() - 1] : 99;
}

TEST(CalibratePasses, StopsAfterTwoSecondsOrTenRuns)
{
    struct Case {
        const char* name;
        std::vector<SPDP> times;
        int runs;
        int passes;
    };
    const Case cases[] = {
        {"first run over 2 s", {2.5f}, 1, 4},
        {"a 12 s first run gives 1 pass", {12}, 1, 1},
        {"just over 2 s", {2.01f}, 1, 4},
        {"exactly 2 s goes on", {0.01f, 0.08f, 0.4f, 2.0f, 10.0f}, 5, 625},
        // 10 x 5^10 = 97656250 in single precision is 97656248
        {"ten runs of 2 s or less", std::vector<SPDP>(10, 1.0f), 10, 97656248},
        {"a zero time skips the scaling", std::vector<SPDP>(10, 0.0f), 10, 9765625},
        {"a tiny time is held at the top", std::vector<SPDP>(10, 1e-12f), 10, INT_MAX},
    };
    for (const Case& c : cases) {
        givenTimes = c.times;
        calls.clear();
        testing::internal::CaptureStdout();
        int passes = calibratePasses(givenRun);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(passes, c.passes) << c.name;
        ASSERT_EQ(static_cast<int>(calls.size()), c.runs) << c.name;
        std::string lines = "Calibrate\n";
        int expectedPasses = 1;
        for (int i = 0; i < c.runs; i++) {
            EXPECT_EQ(calls[i].passes, expectedPasses) << c.name << " run " << i + 1;
            EXPECT_EQ(calls[i].calibrate, i + 1) << c.name << " run " << i + 1;
            lines += text("%11.2f", c.times[i]) + " Seconds " + text("%10.0f", expectedPasses) +
                     "   Passes (x 100)\n";
            expectedPasses *= 5;
        }
        EXPECT_EQ(out, lines) << c.name;
    }
}

}  // namespace
