// Driver of kitchenview: the command-line options, the heading and the results row of
// kitchenview.txt, the GL state common to all tests, and the frame function that draws, times
// and calibrates the six tests and ends the run.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cpuidh.h"
#include "rates.h"
#include "kitchenview.h"

// Runs the benchmark as a state machine stepped once a frame: options fill the globals, the
// heading opens the results row, and each draw_scene call then draws one frame and lets
// timingControl choose what comes next. A test has two phases, a short calibration that picks the
// motion step from the frame rate and a measuring pass whose result is written out. loopDraw is
// the current test, and 6 means the run is over. Options must be read before the heading and init,
// since both use the screen size.
int screenWide, screenHigh;
double runSecs = 5.0;
double runMins = 0;
int repeats = 1;
int repCount = 1;
int loopDraw = 0;
int oneTest = 0;
int noHeading = 0, noEnd = 0;
int calibrate = 1;
// Set to make the next draw_scene restart the timer, so a phase is timed from its first frame.
int doTime = 1;
// Length of the current phase in seconds: 0.5 while calibrating, then runSecs while measuring.
double runSecs2 = 0.5;
double dispSecs = 0.5;
// frameCount covers the whole phase, tempCount and tempSecs only the stretch since the last title
// update.
double frameCount, tempCount, tempSecs, fps;
float degree = 1.0f;
int allObjects, useTexture;
char testTitle[40];
char title[200];
float aspect;
FILE* outfile;
float foreBack = 0, leftRight = 0;

// The six tests: title, objects scene with all objects (-1: the kitchen, left as it is),
// textures.
static const struct {
    const char* title;
    int allObjects, useTexture;
} tests[6] = {{" Few Objects, No Textures,", 0, 0},   {" All Objects, No Textures,", 1, 0},
              {" Few Objects, With Textures,", 0, 1}, {" All Objects, With Textures,", 1, 1},
              {" WireFrame Kitchen,", -1, 0},         {" Tiled Kitchen,", -1, 1}};

static const char* const hashes69 =
    " #####################################################################";
static const char* const hashes42 = " ##########################################";

// ---- Options -------------------------------------------------------------------------

// A whole-number option value; text that is not a number counts as 0.
static int wholeValue(const char* text)
{
    // strtol stops at the first character that does not belong to the number, so "12ab" gives 12.
    // It clips to the range of long, which the two limits below narrow to int.
    char* end;
    long value = std::strtol(text, &end, 10);
    if (end == text) return 0;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void readOptions(int argc, char* argv[])
{
    int i = 1;
    // Option words are looked for at positions 1 to 12, and a word that is no option is stepped
    // over.
    while (i < argc && i <= 12) {
        const char* word = argv[i];
        const char option = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        if (option == 'N') {
            // These words need a capital N and a capital third letter: NoHeading has H there and
            // NoEnd has E. The test of word[1] keeps word[2] inside the string.
            if (word[0] == 'N' && word[1] != '\0') {
                if (word[2] == 'H') noHeading = 1;
                if (word[2] == 'E') noEnd = 1;
            }
            i++;
            continue;
        }
        // strchr also finds the terminating zero, so an empty word has to be ruled out first. An
        // option with no value after it is skipped.
        if (option != '\0' && std::strchr("WHSMT", option) != nullptr && i + 1 < argc) {
            const int value = wholeValue(argv[i + 1]);
            switch (option) {
            case 'W': if (value >= 1) screenWide = value; break;
            case 'H': if (value >= 1) screenHigh = value; break;
            case 'S': if (value >= 1) runSecs = value; break;
            case 'M': if (value >= 1) runMins = value; break;
            default:  // T
                // Tests are numbered 1 to 6 for the user and 0 to 5 here: 4 gives 3, while 0 gives
                // 0 and 9 gives 5.
                loopDraw = value < 1 ? 0 : value > 6 ? 5 : value - 1;
                oneTest = 1;
                break;
            }
            i += 2;
            continue;
        }
        i++;
    }
    // Done after the loop, so minutes win over S, NoHeading and NoEnd wherever they stood. The run
    // is made of 30-second passes: 10 minutes give 20 repeats, of the fourth test unless T chose
    // another.
    if (runMins > 0) {
        noHeading = 0;
        noEnd = 0;
        repeats = runMins * 2 > INT_MAX ? INT_MAX : static_cast<int>(runMins * 2);
        runSecs = 30;
        if (!oneTest) loopDraw = 3;
    }
}

float calibratedDegree(double frames)
{
    // More frames in the calibration mean a smaller step, so the motion per second stays about the
    // same on fast and slow machines: 100 frames give 0.25, while 4 frames give 6.25, cut to 5.
    float d = 25.0f / static_cast<float>(frames);
    return d > 5.0f ? 5.0f : d;
}

// ---- Heading -------------------------------------------------------------------------

static void flushBoth()
{
    std::fflush(stdout);
    std::fflush(outfile);
}

static const char* const tableHeading[3] = {
    " Window Size  Coloured Objects  Textured Objects  WireFrm  Texture",
    "    Pixels        Few      All      Few      All  Kitchen  Kitchen",
    "  Wide  High      FPS      FPS      FPS      FPS      FPS      FPS\n"};

void writeHeading()
{
    if (!noHeading) {
        both("%s\n\n", hashes69);
        flushBoth();
        getDetails();
        echoDetails(nullptr);
        reportDetails(outfile, {"\nFrom File /proc/cpuinfo\n", "%s\n", "\nFrom File /proc/version\n",
                                "%s\n", ""});
        local_time();
        std::puts(hashes42);
        std::fprintf(outfile, "%s\n\n", hashes69);
        if (runMins > 0) {
            std::printf(" GLUT OpenGL Reliability Test %s, %s\n", BUILD_LABEL, timeday);
            std::fprintf(outfile, " OpenGL Reliability Test %s, %s\n", BUILD_LABEL, timeday);
            both(" Display %d x %d", screenWide, screenHigh);
        } else if (oneTest) {
            std::printf(" GLUT OpenGL Benchmark %s, %s\n", BUILD_LABEL, timeday);
            std::fprintf(outfile, " OpenGL Benchmark %s, %s\n", BUILD_LABEL, timeday);
        } else {
            both(" GLUT OpenGL Benchmark %s, %s\n", BUILD_LABEL, timeday);
            both("          Running Time Approximately %d Seconds Each Test\n\n",
                 static_cast<int>(runSecs));
            for (const char* line : tableHeading) both("%s\n", line);
        }
    }
    // Opens the results row without a line end, even when the heading is off. timingControl
    // appends its results to the same line.
    if (runMins == 0) both("%6d%6d", screenWide, screenHigh);
    flushBoth();
}

// ---- GLUT callbacks ------------------------------------------------------------------

void changeSize(int w, int h)
{
    // A height of 0 would divide by zero in the aspect ratio below.
    if (h == 0) h = 1;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, w, h);
    gluPerspective(45, static_cast<double>(w) / h, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
}

void processNormalKeys(unsigned char key, int, int)
{
    // 27 is Escape. It leaves at once, without the end line and closing steps of endRun.
    if (key == 27) std::exit(0);
}

void processSpecialKeys(int key, int, int)
{
    switch (key) {
    case GLUT_KEY_LEFT: leftRight -= 0.1f; break;
    case GLUT_KEY_RIGHT: leftRight += 0.1f; break;
    case GLUT_KEY_UP: foreBack -= 1; break;
    case GLUT_KEY_DOWN: foreBack += 1; break;
    }
}

void init()
{
    glEnable(GL_CULL_FACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Chosen before the enable below, because from then on the current colour drives whichever
    // material properties are selected.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    aspect = static_cast<float>(screenWide) / screenHigh;
    initImages();
}

// ---- Frames and timing ---------------------------------------------------------------

// The run is over: the end line unless noEnd, then exit with status 0.
[[noreturn]] static void endRun()
{
    // The results row of a benchmark run is still open here, so both branches end that line first.
    if (!noEnd) {
        std::puts("\n");
        std::fputs("\n\n", outfile);
        local_time();
        std::fprintf(outfile, "                   End at %s\n", timeday);
    } else {
        std::puts(" ");
    }
    std::fputs("\n", outfile);
    flushBoth();
    closeRunResults();
    freeImageMemory();
    std::exit(0);
}

// Starts the next measuring pass (or, with calibrate set, the next calibration).
static void resetCounters()
{
    frameCount = 0;
    tempCount = 0;
    tempSecs = 0;
    doTime = 1;
}

// Decides after each frame: end of calibration, title updates, the test's result.
static void timingControl()
{
    if (calibrate) {
        if (secs <= runSecs2) return;
        degree = calibratedDegree(frameCount);
        std::snprintf(title, sizeof title, " OpenGL Benchmark -%s %d x %d, Initial FPS = %d",
                      testTitle, screenWide, screenHigh, static_cast<int>(framesPerSecond(frameCount, secs)));
        glutSetWindowTitle(title);
        if (runMins > 0) {
            both(" %s Test for %d minutes\n\n", testTitle, static_cast<int>(runMins));
            flushBoth();
        }
        runSecs2 = runSecs;
        calibrate = 0;
        resetCounters();
        return;
    }
    if (secs > dispSecs) {
        fps = framesPerSecond(tempCount, secs - tempSecs);
        if (runMins > 0)
            std::snprintf(title, sizeof title, " Pass %d of %d %s %d x %d, Running at %d FPS",
                          repCount, repeats, testTitle, screenWide, screenHigh,
                          static_cast<int>(fps));
        else
            std::snprintf(title, sizeof title, " OpenGL Benchmark -%s %d x %d, Running at %d FPS",
                          testTitle, screenWide, screenHigh, static_cast<int>(fps));
        glutSetWindowTitle(title);
        // Moves on by 0.5 and not to the present time. After a slow frame that ends at 2.1 seconds
        // the limit goes 1.0, 1.5, 2.0 and so on, and the title is renewed on each frame until the
        // limit has caught up.
        dispSecs += 0.5;
        tempSecs = secs;
        tempCount = 0;
    }
    if (secs <= runSecs2) return;

    fps = framesPerSecond(frameCount, secs);
    if (runMins > 0) {
        both(" Test %d %s %d seconds, %d FPS\n", loopDraw + 1, testTitle, static_cast<int>(secs),
             static_cast<int>(fps));
        flushBoth();
        // repCount starts at 1, so with 2 repeats the second pass raises it to 3 and ends the run.
        // Later passes keep the calibrated step, as calibrate stays 0.
        repCount++;
        if (repCount <= repeats) {
            runSecs2 = runSecs;
            dispSecs = 0.5;
            resetCounters();
        } else {
            loopDraw = 6;
        }
        return;
    }
    if (oneTest)
        both(" %s %d FPS, %d seconds", testTitle, static_cast<int>(fps), static_cast<int>(runSecs));
    else
        both(" %8.1f", fps);
    flushBoth();
    // Back to the calibration settings, because the next test has its own speed and needs its own
    // step.
    runSecs2 = 0.5;
    dispSecs = 0.5;
    degree = 1.0f;
    calibrate = 1;
    resetCounters();
    loopDraw = oneTest ? 6 : loopDraw + 1;
}

void draw_scene()
{
    // The copy is unbounded: the longest title has 28 characters, and one added to the table must
    // stay below the 40 of testTitle.
    std::strcpy(testTitle, tests[loopDraw].title);
    if (tests[loopDraw].allObjects >= 0) allObjects = tests[loopDraw].allObjects;
    useTexture = tests[loopDraw].useTexture;
    aspect = static_cast<float>(screenWide) / screenHigh;
    if (doTime) {
        start_time();
        doTime = 0;
    }

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    static const GLfloat lightPosition[] = {0.7f, 0.7f, 0.8f, 0.0f};
    static const GLfloat ambient[] = {0.01f, 0.01f, 0.01f, 1.0f};
    static const GLfloat diffuse[] = {0.65f, 0.05f, 0.2f, 0.6f};
    static const GLfloat specular[] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 20);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 1, 1);

    if (loopDraw < 4)
        drawObjects();
    else
        drawKitchen();
    sceneMotion();

    // Swapped before end_time, so that the swap counts in the frame's time.
    glutSwapBuffers();
    frameCount += 1;
    tempCount += 1;
    end_time();
    timingControl();
    // endRun does not return, so draw_scene never indexes the tests table with 6.
    if (loopDraw >= 6) endRun();
}
