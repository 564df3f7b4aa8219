// Unit tests of cubeflight's model: the option reader, the settings of the 16 tests, the
// depth swing and rotation of the scene, the cube placement and the frame timing.
#include "cubeflight_model.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Puts back the values the program starts with.
void startState()
{
    // The model is plain globals that outlive a test, so whatever one test changes would carry
    // over into the next. The settings of testSettings, fps and testTime are not put back here; a
    // test that needs them sets them through the model's own calls.
    pixWide = 1280;
    pixHigh = 720;
    maxTime = 10;
    testCount = 0;
    frameCount = 0;
    reliabilityTest = 0;
    totalTime = 0;
    for (double& result : frames_ps) result = 0;
    gi = -12.0f;
    rev = 0;
    mRotateAngle = 0;
}

// Takes the words by value because readOptions wants writable char pointers. The program name goes
// in before any pointer is taken, since inserting moves the strings and would leave earlier
// pointers dangling. The closing null matches the argv of main and is not counted in argc.
void readArguments(std::vector<std::string> words)
{
    words.insert(words.begin(), "cubeflight");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    readOptions(static_cast<int>(words.size()), argv.data());
}

TEST(Options, PositionsValuesAndDefaults)
{
    // The arguments after the program name, then the four settings expected once they are read.
    struct Case {
        std::vector<std::string> args;
        int reliability, seconds, wide, high;
    };
    // R takes minutes for the whole run, shared among 16 tests and rounded up to whole seconds: 2
    // minutes give (120 + 15) / 16 = 8 s per test, where 120 / 16 alone would give 7.
    const Case cases[] = {
        {{}, 0, 10, 1280, 720},
        {{"R", "1"}, 1, 4, 1280, 720},     // 75 / 16
        {{"r", "10"}, 1, 38, 1280, 720},   // 615 / 16
        {{"R"}, 1, 10, 1280, 720},         // no value: reliability with 10 s tests
        {{"R", "0"}, 1, 10, 1280, 720},
        {{"R", "-3"}, 1, 10, 1280, 720},
        {{"W", "640", "H", "480"}, 0, 10, 640, 480},
        {{"width", "800", "h", "600"}, 0, 10, 800, 600},  // only the first letter counts
        {{"W", "0", "H", "-480"}, 0, 10, 1280, 720},       // values must be above 0
        {{"W", "640", "H", "480", "R", "2"}, 1, 8, 640, 480},
        {{"X", "1", "Y", "2", "Z", "3", "R", "1"}, 0, 10, 1280, 720},  // position 7 is not read
        {{"640", "W", "480", "H"}, 0, 10, 1280, 720},  // options at even positions are values
        {{"R", "W", "640"}, 1, 10, 1280, 720},        // W is R's value, 640 an unknown option
        {{"", "5", "W", "320"}, 0, 10, 320, 720},
        {{"R", "99999999999"}, 1, INT_MAX, 1280, 720},  // too many minutes: the longest test
    };
    for (const Case& c : cases) {
        // Reset for each case, because a rejected or missing option must leave the starting value
        // and not that of the case before.
        startState();
        readArguments(c.args);
        std::string what = "arguments:";
        for (const std::string& a : c.args) what += " '" + a + "'";
        EXPECT_EQ(reliabilityTest, c.reliability) << what;
        EXPECT_EQ(maxTime, c.seconds) << what;
        EXPECT_EQ(pixWide, c.wide) << what;
        EXPECT_EQ(pixHigh, c.high) << what;
    }
}

TEST(TestSettings, LoadsAndStylesOfTheSixteenTests)
{
    // Reliability mode overrides the test number, so a 1 left by the option cases would break
    // these expectations.
    startState();
    const int triangles[4] = {900, 9000, 18000, 36000};  // the rows of the report
    // columns WireFrame, Shaded, Shaded+, Textured: dowire, doTunnel, doTextures
    const int styles[4][3] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}};
    for (int test = 0; test < 16; test++) {
        testSettings(test);
        // A cube has 12 triangles, so the rows fix kk as well: 900 / (5 x 12) = 15, then 15, 30
        // and 60 with 50 cubes.
        EXPECT_EQ(cubes * kk * 12, triangles[test / 4]) << "test " << test;
        EXPECT_EQ(cubes, test < 4 ? 5 : 50) << "test " << test;
        EXPECT_EQ(dowire, styles[test % 4][0]) << "test " << test;
        EXPECT_EQ(doTunnel, styles[test % 4][1]) << "test " << test;
        EXPECT_EQ(doTextures, styles[test % 4][2]) << "test " << test;
    }
}

TEST(TestSettings, ReliabilityModeDrawsTheHeaviestTexturedLoadThroughout)
{
    startState();
    reliabilityTest = 1;
    for (int test = 0; test < 16; test++) {
        testSettings(test);
        EXPECT_EQ(cubes, 50);
        EXPECT_EQ(kk, 60);
        EXPECT_EQ(dowire, 0);
        EXPECT_EQ(doTunnel, 1);
        EXPECT_EQ(doTextures, 1);
    }
}

TEST(Animation, DepthSwingsBetweenMinusTwelveAndMinusFour)
{
    startState();
    int frames = 0;
    // The frame limit turns a swing that never reverses into a failure instead of an endless loop.
    while (rev == 0 && frames < 1000) {
        depthSwing();
        frames++;
    }
    EXPECT_EQ(frames, 88);  // -12 + 88 x 0.091 passes -4
    EXPECT_GT(gi, -4.0f);
    // The turn comes after the step that passes the end, with no clamping, so gi overshoots by
    // less than one step: about -3.992 here.
    EXPECT_LT(gi, -4.0f + gg);

    float before = gi;
    int falling = 0;
    while (rev == 1 && falling < 1000) {
        before = gi;
        depthSwing();
        falling++;
    }
    // From about -3.992, 88 steps of 0.091 land almost exactly on -12, so float rounding decides
    // whether one more is needed; hence no exact count.
    EXPECT_GE(falling, 88);
    EXPECT_LT(gi, -12.0f);  // falls until it passes -12
    EXPECT_GE(before, -12.0f);
    float low = gi;
    depthSwing();
    EXPECT_GT(gi, low) << "rising again";
}

TEST(Animation, RotationDrawsThreeSixtyThenStartsAgain)
{
    startState();
    std::vector<float> drawn;
    for (int frame = 0; frame < 183; frame++) {
        // Recorded before the step, as drawFrame draws first and turns afterwards.
        drawn.push_back(mRotateAngle);
        rotationStep();
    }
    EXPECT_EQ(drawn[1], 2.0f);
    EXPECT_EQ(drawn[179], 358.0f);
    EXPECT_EQ(drawn[180], 360.0f);  // 360 itself is drawn
    EXPECT_EQ(drawn[181], 0.0f);    // 362 becomes 0
    EXPECT_EQ(drawn[182], 2.0f);
}

TEST(Cubes, QuadrantsCycleAndPlacesStayInTheirRanges)
{
    startState();
    std::srand(123);
    const float signs[5][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 1}};
    int signIndex = 0;
    for (int cube = 0; cube < 50; cube++) {
        nextCube(signIndex);
        const float* s = signs[cube % 4];
        EXPECT_EQ(nf, s[0]) << "cube " << cube;
        EXPECT_EQ(ng, s[1]) << "cube " << cube;
        for (float colour : {re, gr, bl}) {
            EXPECT_GE(colour, 0.0f);
            EXPECT_LE(colour, 1.0f);
        }
        EXPECT_LE(std::fabs(t1), 30.0f);
        EXPECT_LE(std::fabs(t2), 15.0f);
        // Multiplying by the sign of 1 or -1 folds both sides into one check.
        EXPECT_GE(t1 * nf, 0.0f) << "x on the side of the quadrant";
        EXPECT_GE(t2 * ng, 0.0f) << "y on the side of the quadrant";
        EXPECT_GE(t3, gi - 10);
        EXPECT_LE(t3, gi);
    }
    // Each cube uses one pair, two entries of the eight in fj, so the two left over after 48 cubes
    // leave the index at 4.
    EXPECT_EQ(signIndex, 4);  // 50 cubes: 12 whole cycles and two more
}

TEST(Cubes, SameSeedSamePlaces)
{
    startState();
    float first[6], second[6];
    for (float* places : {first, second}) {
        std::srand(123);
        // The index must restart along with the seed, since the signs it picks also shape the
        // position.
        int signIndex = 0;
        for (int cube = 0; cube < 7; cube++) nextCube(signIndex);
        const float values[6] = {re, gr, bl, t1, t2, t3};
        for (int i = 0; i < 6; i++) places[i] = values[i];
    }
    for (int i = 0; i < 6; i++) EXPECT_EQ(first[i], second[i]);
}

TEST(FrameTiming, ATestEndsWithTheFirstFrameAfterMaxTime)
{
    startState();
    frameCount = 4;
    // Capturing from before the first call also shows that the frames within maxTime print
    // nothing.
    testing::internal::CaptureStdout();
    endFrame(9.5);
    EXPECT_EQ(testCount, 0);
    EXPECT_DOUBLE_EQ(fps, 4 / 9.5);
    frameCount = 5;
    endFrame(10.0);  // not past maxTime yet
    EXPECT_EQ(testCount, 0);
    EXPECT_EQ(frameCount, 5);
    frameCount = 6;
    endFrame(10.25);
    std::string out = testing::internal::GetCapturedStdout();

    // The line numbers tests from 1, while testCount and frames_ps count from 0.
    EXPECT_EQ(out, " Test  1   10.25 seconds,   0.59 FPS\n");
    EXPECT_EQ(testCount, 1);
    EXPECT_DOUBLE_EQ(frames_ps[0], 6 / 10.25);  // the last frame counts
    EXPECT_EQ(frameCount, 0);
    EXPECT_DOUBLE_EQ(totalTime, 10.25);
}

TEST(FrameTiming, ASingleSlowFrameEndsItsTest)
{
    startState();
    testCount = 15;
    totalTime = 150;
    frameCount = 1;
    testing::internal::CaptureStdout();
    endFrame(12.5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " Test 16   12.50 seconds,   0.08 FPS\n");
    EXPECT_EQ(testCount, 16);
    // The rate divides by the real 12.5 s and not by maxTime: 1 / 12.5 = 0.08, below the 0.1 of
    // one frame in 10 s.
    EXPECT_LT(frames_ps[15], 1.0 / maxTime);
    EXPECT_DOUBLE_EQ(totalTime, 162.5);
}

}  // namespace
