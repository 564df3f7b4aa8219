// Unit tests of how the run times a kernel, on a scripted clock: this test program has its own
// start_time and end_time in place of the frame's, and each end_time gives the next of the
// seconds a case lists, so that every measurement's corrected time is known: the measured
// run, the overhead measurement and the calibration trials.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpuidh.h"
#include "livermore_data.h"
#include "livermore_testing.h"

// ---- The scripted clock -----------------------------------------------------------------

double secs;
char timeday[30] = "Thu Jan  1 00:00:00 2026\n";
void local_time() {}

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

// ---- The overhead measurement ------------------------------------------------------------

// Each case: the seconds of the printed measurements (the count growing from 1000 loops,
// tenfold below 0.02 s, twofold above, until one exceeds 0.2 s), then of the measurements at
// the count found, and the cost per loop that must come of them.
TEST_F(ScriptedClock, OverheadIsTheLeastOfItsMeasurementsAtTheCountFound)
{
    struct Case {
        const char* what;
        std::vector<double> printed;
        std::vector<double> again;
        int loops;
        double perLoop;
    };
    const Case cases[] = {
        {"undisturbed", {0.001, 0.01, 0.1, 0.25}, {0.25, 0.24, 0.26, 0.25}, 200000, 0.24 / 200000},
        {"a pause in the first measurement, which ends the growth",
         {0.5}, {1.3e-5, 1.24e-5, 1.25e-5, 1.3e-5}, 1000, 1.24e-5 / 1000},
        {"a pause in the last printed one",
         {0.001, 0.01, 0.7}, {0.011, 0.0105, 0.012, 0.011}, 100000, 0.0105 / 100000},
        {"three pauses among the later ones",
         {0.001, 0.01, 0.1, 0.25}, {0.75, 0.9, 0.26, 0.8}, 200000, 0.25 / 200000},
        {"the last of all the least", {0.001, 0.01, 0.1, 0.25}, {0.3, 0.3, 0.3, 0.2}, 200000,
         0.2 / 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> seconds = c.printed;
        seconds.insert(seconds.end(), c.again.begin(), c.again.end());
        // the last endloop of a measurement reads the clock too, just before the measurement
        script.clear();
        for (double s : seconds) script.insert(script.end(), {s, s});
        starts = 0;
        ends = 0;
        testing::internal::CaptureStdout();
        measureOverhead();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ends, static_cast<int>(script.size()));
        EXPECT_EQ(starts, static_cast<int>(seconds.size())) << "each measurement on a timer of its own";
        EXPECT_EQ(as2.loopCount, c.loops);
        EXPECT_DOUBLE_EQ(as2.overheadSecs, c.perLoop);
        std::string expected = "Calculating outer loop overhead\n";
        int loops = 1000;
        for (double s : c.printed) {
            char line[80];
            std::snprintf(line, sizeof line, "%10d times %6.2f seconds\n", loops, s);
            expected += line;
            loops *= s < 0.02 ? 10 : 2;
        }
        char last[80];
        std::snprintf(last, sizeof last, "Overhead for each loop %12.4e seconds\n\n", c.perLoop);
        EXPECT_EQ(printed, expected + last) << "the printed lines as before";
    }
}

// ---- The calibration trials --------------------------------------------------------------

// One trial of part 1: every kernel's time, then the trial's own seconds.
std::vector<double> trial(double kernelSeconds)
{
    std::vector<double> seconds(kernelCount, kernelSeconds);
    seconds.push_back(kernelSeconds);
    return seconds;
}

// Each case: the overhead per loop, the kernels' uncorrected seconds in each trial listed,
// and how many trials the calibration takes. Without an overhead a kernel is long enough at
// 1 ms; with one so large that nothing is left of any time (a disturbed measurement), at 10 ms
// of its own uncorrected time; each edge just under, at and just over.
TEST_F(ScriptedClock, CalibrationEndsWhateverTheOverhead)
{
    struct Case {
        const char* what;
        double overhead;
        std::vector<double> trials;  // the kernels' seconds in each trial
        double kept;                 // the seconds the last trial keeps for each kernel
    };
    const Case cases[] = {
        {"no overhead: just under 1 ms, then 1 ms", 0, {0.00099, 0.001}, 0.001},
        {"no overhead: just over 1 ms", 0, {0.00101}, 0.00101},
        {"a second an outer loop: just under 10 ms, then 20 ms", 1.0, {0.0099, 0.02}, 0.02},
        {"a second an outer loop: at 10 ms", 1.0, {0.01}, 0.01},
        {"a second an outer loop: just over 10 ms", 1.0, {0.0101}, 0.0101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        for (double t : c.trials) {
            std::vector<double> one = trial(t);
            script.insert(script.end(), one.begin(), one.end());
        }
        starts = 0;
        ends = 0;
        as2.part = 0;
        as2.overheadSecs = c.overhead;
        testing::internal::CaptureStdout();
        calibratePart(1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ends, static_cast<int>(script.size())) << "every trial listed, and no more";
        int multiplier = 2;
        std::string expected = "Calibrating part 1 of 3\n\n";
        for (double t : c.trials) {
            multiplier *= 2;
            char line[80];
            std::snprintf(line, sizeof line, "Loop count %10d %5.2f seconds\n", multiplier, t);
            expected += line;
            if (t < runSecs / 5 && t != c.trials.back()) multiplier *= 2;
        }
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(as2.multiplier, multiplier);
        const int repeats = 1 << (c.trials.size() - 1);  // doubled after each short trial
        for (int k = 1; k <= kernelCount; k++)
            EXPECT_EQ(as2.repeats[0][k],
                      calibratedRepeats(runSecs, c.kept, repeats, multiplier, 1))
                << "kernel " << k;
    }
}

}  // namespace
