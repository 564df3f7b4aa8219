// cubeflight's state outside the GL: options, the settings of each test, the animation of
// the scene and the frame timing.
#include "cubeflight_model.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cpuidh.h"
#include "rates.h"

int pixWide = 1280;
int pixHigh = 720;
int maxTime = 10;
int maxTests = 16;
int testCount = 0;
int frameCount = 0;
int reliabilityTest = 0;
double testTime;
double totalTime = 0;
double fps;
double frames_ps[100];

int cubes;
int kk = 60;
int dowire;
int doTunnel = 1;
int doTextures = 1;

float gi = -12.0f;
float gg = 0.091f;
int rev = 0;
float mRotateAngle = 0;
float fj[8] = {1, 1, -1, 1, 1, -1, -1, -1};
float nf, ng;
float re, gr, bl;
float t1, t2, t3;

// The whole number an option value begins with (0 for none), kept within the range of int.
static long long optionValue(const char* text)
{
    long long value = std::strtoll(text, nullptr, 10);
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
}

void readOptions(int argc, char* argv[])
{
    for (int i = 1; i <= 5 && i < argc; i += 2) {
        long long value = (i + 1 < argc) ? optionValue(argv[i + 1]) : 0;
        switch (std::toupper(static_cast<unsigned char>(argv[i][0]))) {
        case 'R':
            reliabilityTest = 1;
            // minutes spread over the 16 tests; a count of minutes too large for the
            // seconds to fit in an int gives the longest test there is
            if (value > 0)
                maxTime = static_cast<int>(std::min<long long>((value * 60 + 15) / 16, INT_MAX));
            break;
        case 'W':
            if (value > 0) pixWide = static_cast<int>(value);
            break;
        case 'H':
            if (value > 0) pixHigh = static_cast<int>(value);
            break;
        default:
            break;
        }
    }
}

// Cube load of the four groups of tests, and the drawing style of the four tests of a group.
struct Load {
    int cubes;
    int kk;
};
struct Style {
    int dowire;
    int doTunnel;
    int doTextures;
};
constexpr Load loads[4] = {{5, 15}, {50, 15}, {50, 30}, {50, 60}};
constexpr Style styles[4] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}};

void testSettings(int test)
{
    if (reliabilityTest) {
        dowire = 0;
        doTunnel = 1;
        doTextures = 1;
        kk = 60;
        cubes = 50;
        return;
    }
    const Load& load = loads[(test / 4) % 4];
    const Style& style = styles[test % 4];
    cubes = load.cubes;
    kk = load.kk;
    dowire = style.dowire;
    doTunnel = style.doTunnel;
    doTextures = style.doTextures;
}

void depthSwing()
{
    if (rev == 0)
        gi += gg;
    else
        gi -= gg;
    if (gi > -4) rev = 1;
    if (gi < -12) rev = 0;
}

void rotationStep()
{
    mRotateAngle += 2;
    if (mRotateAngle > 360) mRotateAngle = 0;
}

// One draw of rand as a fraction of 2^31.
static float randomFraction()
{
    return static_cast<float>(std::rand() / 2147483648.0);
}

void nextCube(int& signIndex)
{
    nf = fj[signIndex];
    ng = fj[signIndex + 1];
    signIndex += 2;
    if (signIndex > 6) signIndex = 0;
    re = randomFraction();
    gr = randomFraction();
    bl = randomFraction();
    float u4 = randomFraction();
    float u5 = randomFraction();
    float u6 = randomFraction();
    t1 = u4 * 30 * nf;
    t2 = u5 * 15 * ng;
    t3 = u6 * 10 - 10 + gi;
}

void endFrame(double secondsIntoTest)
{
    testTime = secondsIntoTest;
    fps = framesPerSecond(frameCount, testTime);
    if (testTime > maxTime) {
        frames_ps[testCount] = fps;
        testCount = testCount + 1;
        std::printf(" Test %2d  %6.2f seconds, %6.2f FPS\n", testCount, testTime, fps);
        start_time();
        frameCount = 0;
        totalTime = totalTime + testTime;
    }
}
