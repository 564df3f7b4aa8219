// Shared state of kitchenview: the driver's globals that the scenes read, the window, the
// image slots and their upload rules, and the entry points of the objects scene and the
// kitchen.
#pragma once

#include <GL/gl.h>

#include <cstdio>

// ---- Driver (kitchen_driver.cpp) ------------------------------------------------------

extern int screenWide, screenHigh;   // window size in pixels
extern double runSecs;               // measuring time per test
extern double runMins;               // reliability mode length, 0 = normal run
extern int repeats, repCount;        // reliability passes and the running pass
extern int loopDraw;                 // running test 0 to 5, 6 = finished
extern int oneTest;                  // the T option chose one test
extern int noHeading, noEnd;
extern int calibrate, doTime;
extern double runSecs2, dispSecs;
extern double frameCount, tempCount, tempSecs, fps;
extern float degree;                 // animation step per frame
extern int allObjects, useTexture;
extern char testTitle[40];
extern char title[200];
extern float aspect;
extern FILE* outfile;
extern float foreBack, leftRight;    // arrow-key adjustments of the kitchen view

// Reads the command-line options into the globals, then applies the reliability-mode rule.
void readOptions(int argc, char* argv[]);
// Animation step for a test whose calibration half second drew `frames` frames.
float calibratedDegree(double frames);
// Writes the heading and the start of the row (main, after the results file is open).
void writeHeading();

// ---- Window (kitchen_window.cpp) ------------------------------------------------------

// Makes the window of screenWide x screenHigh and registers the callbacks, or ends the
// program with status 1 and a message when the screen, the GL or the window system does not
// give the whole of that size.
void openWindow();
void draw_scene();
void changeSize(int w, int h);
void processNormalKeys(unsigned char key, int x, int y);
void processSpecialKeys(int key, int x, int y);
void init();

// ---- Images (kitchen_images.cpp) ------------------------------------------------------

constexpr int imageSlotBytes = 65536 * 3;
constexpr int imageSlots = 11;               // ten files and the carve pattern
constexpr int carveSlot = 10;
extern unsigned char* mem;
extern unsigned char* myTile[imageSlots];
extern int abwide[20], abhigh[20];
extern int tex1Width, tex1Height;
extern unsigned char carve[64 * 64];
extern int carveRGB[15];

// Image files by slot, in loading order.
enum ImageSlot {
    imgOpengl, imgLinux, imgLinuxc, imgScreen, imgRock, imgTile1, imgTile4, imgTile3,
    imgTile5, imgGrass
};
extern const char* const imageFiles[10];

// The one allocation of all slots; false when it fails.
bool allocateImageMemory();
void freeImageMemory();
// Reads one BMP file into a slot; every failure prints its message, waits and exits 0.
int loadBMP(const char* path, int index);
// Expands the palette pattern into slot 10 as RGBA.
void buildCarve();
// The texture half of init: carve pattern, then the ten files.
void initImages();

// Hands a slot's image to OpenGL for the next drawing and enables texturing. envMode 0
// leaves the environment mode, wrap 0 leaves the wrap modes as they are.
void uploadImage(int slot, GLenum format, GLint envMode, GLint filter, GLint wrap);
void uploadCarve();

// ---- Objects scene (kitchen_objects.cpp) ----------------------------------------------

extern double eyeX, eyeY, eyeZ, eyeMoZ;
extern double upX, upY, upZ;
extern double centreX, centreY, centreZ;
extern double eMod1, eMod2, eMod3, eMod4;
extern double whichWay1, whichWay2, whichWay3, whichWay4, whichWay5;
struct SphereAngles {
    float total0, total, total8;
};
extern SphereAngles sphere1;
extern float sphere2[3];
extern int flyers, objectNumMajor, objectNumMinor, useVertexArray, halfObject, glErr;
extern int chgTex;

// The sphere mesh in GL_T2F_N3F_V3F layout with its strip indices.
struct SphereMesh {
    int major = 0, minor = 0;
    float* vertices = nullptr;       // (major + 1) x (minor + 1) vertices of 8 floats
    unsigned int* indices = nullptr; // major strips of 2 x (minor + 1) indices
    int vertexCount() const { return (major + 1) * (minor + 1); }
    int stripLength() const { return 2 * (minor + 1); }
};
extern SphereMesh sphereMesh;
// Builds the mesh for the current counts unless it is already built for them.
void buildSphereMesh();
// Strips drawn per sphere: all of them, or half with halfObject.
int sphereStrips();
int drawSphere(int flag);
void drawObjects();
// Per-frame motion of the cameras and angles, run in every frame of every test.
void sceneMotion();

// ---- Kitchen (kitchen_room.cpp, kitchen_views.cpp) ------------------------------------

void drawKitchen();
