// Unit tests of how the measured run times a kernel, on a scripted clock: this test program
// has its own start_time and end_time in place of the frame's, and each end_time gives the
// next of the seconds a case lists, so that every measurement's corrected time is known.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpuidh.h"
#include "livermore_data.h"
#include "livermore_testing.h"

// ---- The scripted clock -----------------------------------------------------------------

double secs;

namespace {

std::vector<double> script;         // the seconds that the end_time calls give, in turn
int starts;                         // start_time calls
int ends;                           // end_time calls
std::function<void(int)> afterEnd;  // when set, called with the count of end_time calls

}  // namespace

void start_time()
{
    starts++;
}

void end_time()
{
    if (ends < static_cast<int>(script.size())) {
        secs = script[ends];
    } else {
        ADD_FAILURE() << "end_time called " << ends + 1 << " times, " << script.size() << " listed";
        secs = 1e9;
    }
    ends++;
    if (afterEnd) afterEnd(ends);
}

namespace {

// Kernel 14 of part 1 with multiplier 2 and one repetition: 4 outer loops a measurement,
// each said to cost 1/8 s, so every measurement's overhead is 0.5 s exactly. The kernel's
// histogram rh is restored between repetitions: a measurement taken again from data that was
// not restored gives another checksum.
constexpr int kernel = 14;
constexpr double flopsPerMeasurement = 1.0 * 4 * 1001 * 11;

class ScriptedClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        as2.part = 0;
        as2.multiplier = 2;
        as2.repDone = 0;
        as2.pass = 1;
        as2.overheadSecs = 1.0 / 8;
        for (int k = 0; k < kernelSlots; k++) as2.repeats[0][k] = 1;
        reliability = 0;
        runRel = 0;
        compareFail = 0;
        failCount = 0;
        nsRes = 0;
        afterEnd = nullptr;
    }
    void TearDown() override
    {
        afterEnd = nullptr;
        reliability = 0;
        runRel = 0;
    }

    // Runs the kernel with end_time giving the listed seconds; returns what it printed.
    std::string measure(const std::vector<double>& seconds)
    {
        script = seconds;
        starts = 0;
        ends = 0;
        testing::internal::CaptureStdout();
        runKernel(kernel);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(ScriptedClock, MeasuredAgainWhileTheCorrectedTimeIsNotPositive)
{
    struct Case {
        const char* what;
        std::vector<double> seconds;  // of each measurement; the overhead is 0.5 s
        int measurements;
        double kept;
    };
    const Case cases[] = {
        {"positive at once", {0.75}, 1, 0.25},
        {"only the first below the overhead", {0.25, 0.625}, 2, 0.125},
        {"only the first equal to the overhead", {0.5, 0.8}, 2, 0.8 - 0.5},
        {"positive at the third", {0.25, 0.375, 0.75}, 3, 0.25},
        {"never positive: the last one uncorrected", {0.25, 0.375, 0.4375}, 3, 0.4375},
        {"equal to the overhead each time", {0.5, 0.5, 0.5}, 3, 0.5},
        {"no fourth measurement", {0.125, 0.125, 0.125, 2.0}, 3, 0.125},
    };
    measure({2.0});
    ASSERT_EQ(ends, 1);
    const std::string once = sumText(as2.checksum[0][kernel]);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string printed = measure(c.seconds);
        EXPECT_EQ(ends, c.measurements);
        EXPECT_EQ(starts, c.measurements) << "each measurement on a timer of its own";
        EXPECT_EQ(as2.remeasured, c.measurements - 1);
        EXPECT_DOUBLE_EQ(as2.kernelSecs[0][kernel], c.kept);
        EXPECT_EQ(as2.kernelFlops[0][kernel], flopsPerMeasurement);
        EXPECT_DOUBLE_EQ(as2.kernelMflops[0][kernel], flopsPerMeasurement / 1e6 / c.kept);
        EXPECT_EQ(sumText(as2.checksum[0][kernel]), once) << "from restored data";
        EXPECT_EQ(printed, rowText(kernel)) << "one row, for the measurement kept";
        EXPECT_EQ(as2.repDone, 0);
        EXPECT_EQ(as2.loopDone, as2.loopCount);
    }
}

// Calibration trials and runs between phases keep their corrected time, whatever its sign:
// the calibration has its own rule for a time that is too short.
TEST_F(ScriptedClock, CalibrationKeepsItsCorrectedTime)
{
    for (int pass : {-19, -1, 0}) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        as2.pass = pass;
        const std::string printed = measure({0.25});
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(as2.remeasured, 0);
        EXPECT_DOUBLE_EQ(as2.kernelSecs[0][kernel], -0.25);
        EXPECT_EQ(printed, "");
    }
}

// Reliability mode on a machine whose results change after the first measurement: the
// repetitions of the two measurements taken again (4 to 9) differ from the first one's, and
// five of them are reported; the first, which differs from the table at this multiplier, is
// reported once.
TEST_F(ScriptedClock, ReliabilityComparesTheRepetitionsOfEveryMeasurement)
{
    TempResults results;
    reliability = 1;
    runRel = 1;
    as2.repeats[0][kernel] = 3;  // 12 outer loops a measurement: 1.5 s of overhead
    afterEnd = [](int count) {
        if (count == 1) flx = flx * (1 + 1e-6);  // kernel 14's step, not restored
    };
    const std::string printed = measure({0.125, 0.25, 0.5});

    EXPECT_EQ(ends, 3);
    EXPECT_EQ(as2.kernelSecs[0][kernel], 0.5);
    const std::string first = sumText(sumscomp[0][kernel]);
    const std::string later = sumText(as2.checksum[0][kernel]);
    const std::string table = sumText(expectedSums[0][kernel]);
    ASSERT_NE(first, later);
    ASSERT_NE(first, table);
    std::string expected = " Section 1 Test 14 pass     1 Non-standard result was " + first +
                           " expected " + table + "\n ERRORS - maximum of 5 reported per loop\n";
    for (int pass = 4; pass <= 8; pass++) {
        char line[160];
        std::snprintf(line, sizeof line, " Section 1 Test 14 pass %5d Different result was %s expected %s\n",
                      pass, later.c_str(), first.c_str());
        expected += line;
    }
    EXPECT_EQ(results.text(), expected);
    EXPECT_EQ(compareFail, 6);
    EXPECT_EQ(nsRes, 1);
    EXPECT_EQ(printed, rowText(kernel) + " ERRORS have occurred - see log file\n");
}

}  // namespace
