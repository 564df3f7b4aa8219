// cubeflight's state outside the GL: options, the settings of each test, the animation of
// the scene and the frame timing, shared by the program, its scene and the unit tests.
#pragma once

// ---- Run settings and results ------------------------------------------------------------

extern int pixWide;          // drawing surface size in pixels (W, H options)
extern int pixHigh;
extern int maxTime;          // seconds per test
extern int maxTests;         // number of tests
extern int testCount;        // running test, 0 to 15; also the count of finished tests
extern int frameCount;       // frames drawn in the running test
extern int reliabilityTest;  // 1 in reliability mode (R option)
extern double testTime;      // seconds since the running test began, as of the latest frame
extern double totalTime;     // sum of the durations of the finished tests
extern double fps;           // frames per second of the running test, as of the latest frame
extern double frames_ps[100];  // result of each finished test

// ---- Settings of the running test --------------------------------------------------------

extern int cubes;       // distinct cubes per frame
extern int kk;          // times each cube is drawn per frame
extern int dowire;      // 1: lines instead of triangles
extern int doTunnel;    // 1: draw the tunnel
extern int doTextures;  // 1: texture the cubes and flyers

// ---- Animation state of the scene --------------------------------------------------------

extern float gi;            // depth shift of every object
extern float gg;            // step of gi per frame
extern int rev;             // 0: gi rising, 1: falling
extern float mRotateAngle;  // rotation angle in degrees
extern float fj[8];         // sign pairs of the cube quadrants
extern float nf, ng;        // signs of the current cube
extern float re, gr, bl;    // colour of the current cube
extern float t1, t2, t3;    // position of the current cube

// Reads the options R, W and H at argument positions 1, 3 and 5, each with its value after it.
void readOptions(int argc, char* argv[]);

// Sets cubes, kk, dowire, doTunnel and doTextures for test number test (0 to 15).
void testSettings(int test);

// Moves gi one step towards the end of its swing, turning round past -4 and -12.
void depthSwing();
// Turns the scene by 2 degrees; past 360 it starts again at 0.
void rotationStep();
// Colour and position of the next cube from six draws of rand; signIndex walks the quadrant
// pairs of fj.
void nextCube(int& signIndex);

// The timing at the end of a frame that finished testTime seconds into the running test:
// updates fps and, past maxTime, ends the test (result, console line, next test's start).
void endFrame(double secondsIntoTest);
