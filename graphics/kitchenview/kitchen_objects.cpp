// The objects scene of kitchenview (tests 1 to 4): the tiled corridor with its flyers, the ring
// of cubes, the lit spheres drawn from client arrays, and the per-frame motion of the cameras.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "kitchenview.h"

// Draws the moving scene and afterwards moves it one step for the next frame. The parts come in a
// fixed order, corridor, cube ring and spheres, each with its own camera in the projection matrix
// and its turns in the modelview matrix. Camera distances and angles live in the variables here:
// the drawing functions read them, and sceneMotion advances them by multiples of degree. The
// spheres share one mesh, built on first use and kept while its divisions stay the same.
double eyeX = 0, eyeY = 0, eyeZ = 3.5, eyeMoZ = 3.5;
double upX = 0, upY = 1, upZ = 0;
double centreX = 2.5, centreY = -3.0, centreZ = 0;
// Distances from eyeZ back to the four sphere cameras. whichWay1 to whichWay4 hold their
// directions, 1 or -1, and whichWay5 that of eyeZ.
double eMod1 = 10, eMod2 = 11, eMod3 = 12, eMod4 = 13;
double whichWay1 = 1, whichWay2 = -1, whichWay3 = 1, whichWay4 = -1, whichWay5 = -1;
SphereAngles sphere1 = {0, 0, 0};
float sphere2[3] = {0, 0, 0};
int flyers = 10;
int objectNumMajor = 24, objectNumMinor = 32;
int useVertexArray = 1;
int halfObject = 0;
int glErr;
int chgTex = 1;

SphereMesh sphereMesh;
// Storage behind the pointers in sphereMesh, so it may be refilled only together with them.
static std::vector<float> meshVertices;
static std::vector<unsigned int> meshIndices;

// Corner positions (X, Y) of the twenty cubes of the ring.
static const float cubeXY[20][2] = {
    {2.5f, 2.5f},  {2.5f, -2.5f}, {-2.5f, 2.5f}, {-2.5f, -2.5f}, {2.5f, 0.7f},
    {-2.5f, 0.7f}, {2.5f, 0.8f},  {-2.5f, 0.0f}, {0.7f, 0.7f},   {0.7f, 0.7f},
    {0.8f, 0.8f},  {0.0f, 0.0f},  {0.7f, 0.01f}, {0.7f, 0.01f},  {0.8f, 0.01f},
    {0.0f, 1.0f},  {0.01f, 0.65f}, {0.01f, 0.05f}, {0.01f, 0.2f}, {1.0f, 0.6f}};

// Projection of the corridor and cube cameras: 45 degrees, square, looking at the origin.
static void lookAtOrigin(double fromZ)
{
    // With the view kept in the projection matrix, changing the camera does not undo the rotations
    // already made to the objects.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1, 0.01, 150);
    gluLookAt(eyeX, eyeY, fromZ, 0, 0, 0, upX, upY, upZ);
    glMatrixMode(GL_MODELVIEW);
}

// One strip of 4 x 27 tiles, colours alternating like a chessboard.
static void tileStrip(float y, const float first[3], const float second[3], bool upper)
{
    // n runs on from one row to the next. A row has 27 tiles, an odd number, so tile 27 starts the
    // second row in the other colour and the chessboard comes out.
    int n = 0;
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 27; j++, n++) {
            float x = 0.24f - 0.12f * i;
            float z = 0.15f * j - 1;
            const float* c = n % 2 == 0 ? first : second;
            glColor3f(c[0], c[1], c[2]);
            glNormal3f(0, 0, 1);
            // The corners run in opposite directions for the two strips, so that the upper one
            // faces down and the lower one up, both into the corridor. init enabled face culling,
            // which would hide them the other way round.
            if (upper) {
                glTexCoord2f(1, 1); glVertex3f(x, y, z + 0.15f);
                glTexCoord2f(0, 1); glVertex3f(x - 0.12f, y, z + 0.15f);
                glTexCoord2f(0, 0); glVertex3f(x - 0.12f, y, z);
                glTexCoord2f(1, 0); glVertex3f(x, y, z);
            } else {
                glTexCoord2f(1, 1); glVertex3f(x, y, z);
                glTexCoord2f(0, 1); glVertex3f(x - 0.12f, y, z);
                glTexCoord2f(0, 0); glVertex3f(x - 0.12f, y, z + 0.15f);
                glTexCoord2f(1, 0); glVertex3f(x, y, z + 0.15f);
            }
        }
    }
    glEnd();
}

// The corridor: side walls, the upper and lower tile strips and, with all objects, the flyers.
static void drawCorridor()
{
    glPushMatrix();
    // Saves the filters, wrapping and environment mode, but neither the shade model nor the
    // projection matrix.
    glPushAttrib(GL_TEXTURE_BIT);
    // Stays in force after this function: with few objects the red sphere is drawn flat too, while
    // with all objects drawCubeRing switches back to smooth.
    glShadeModel(GL_FLAT);
    lookAtOrigin(eyeZ);

    // Without textures the side walls still carry the built-in pattern.
    if (useTexture)
        uploadImage(imgRock, GL_BGR, GL_REPLACE, GL_LINEAR, GL_REPEAT);
    else
        uploadCarve();
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    // Coordinates up to 12 and 3 repeat the picture 12 times along a wall and 3 times up it, which
    // relies on GL_REPEAT.
    glTexCoord2f(12, 3); glVertex3f(0.24f, -0.32f, -1);
    glTexCoord2f(0, 3);  glVertex3f(0.24f, -0.32f, 3);
    glTexCoord2f(0, 0);  glVertex3f(0.24f, 0.32f, 3);
    glTexCoord2f(12, 0); glVertex3f(0.24f, 0.32f, -1);
    glTexCoord2f(12, 3); glVertex3f(-0.24f, -0.32f, 3);
    glTexCoord2f(0, 3);  glVertex3f(-0.24f, -0.32f, -1);
    glTexCoord2f(0, 0);  glVertex3f(-0.24f, 0.32f, -1);
    glTexCoord2f(12, 0); glVertex3f(-0.24f, 0.32f, 3);
    glEnd();
    glDisable(GL_TEXTURE_2D);

    static const float upperA[3] = {0.5f, 0.5f, 0.5f}, upperB[3] = {0.6f, 0.6f, 0.2f};
    static const float lowerA[3] = {0.3f, 0.25f, 0.25f}, lowerB[3] = {0.15f, 0.35f, 0.35f};
    // BMP pixels are stored blue first, so reading them as GL_RGB swaps red and blue. The lower
    // strip takes the same picture as GL_BGR, hence its second upload.
    if (useTexture) uploadImage(imgScreen, GL_RGB, GL_REPLACE, GL_LINEAR, GL_REPEAT);
    tileStrip(0.32f, upperA, upperB, true);
    if (useTexture) {
        glDisable(GL_TEXTURE_2D);
        uploadImage(imgScreen, GL_BGR, GL_REPLACE, GL_LINEAR, GL_REPEAT);
    }
    tileStrip(-0.32f, lowerA, lowerB, false);
    if (useTexture) glDisable(GL_TEXTURE_2D);

    if (allObjects) {
        glPushMatrix();
        for (int i = 1; i <= flyers; i++) {
            // Environment mode 0 keeps the GL_REPLACE set for the tiles. chgTex flips with each
            // flyer, so the two pictures alternate.
            if (useTexture) uploadImage(chgTex ? imgOpengl : imgLinux, GL_BGR, 0, GL_NEAREST, GL_CLAMP);
            chgTex = !chgTex;
            float b = static_cast<float>(i) / flyers;
            glColor3f(1, 0.5f * b, 1 - b);
            // No matrix is saved inside the loop, so the turns add up: at a sphere2[0] of 60 the
            // first flyer stands at 30 degrees and the second at 30 + 20 = 50.
            glRotatef(sphere2[0] / (i + 1), 0.01f, 0, 1);
            float z = 2.5f * b - 0.5f;
            glBegin(GL_QUADS);
            glNormal3f(0, 0, 1);
            glTexCoord2f(1, 1); glVertex3f(-0.1f, 0.1f, z);
            glTexCoord2f(0, 1); glVertex3f(-0.15f, 0.1f, z);
            glTexCoord2f(0, 0); glVertex3f(-0.15f, 0.05f, z);
            glTexCoord2f(1, 0); glVertex3f(-0.1f, 0.05f, z);
            glEnd();
        }
        if (useTexture) glDisable(GL_TEXTURE_2D);
        glPopMatrix();
    }
    glPopAttrib();
    glPopMatrix();
}

// One cube of edge 1 with its far corner at (X, Y), from z 4.5 to 5.5.
static void drawCube(float X, float Y)
{
    // The corners of each face run counter-clockwise seen from outside, as face culling needs.
    const float a = X - 1, b = Y - 1;
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(1, 1); glVertex3f(X, Y, 5.5f);
    glTexCoord2f(0, 1); glVertex3f(a, Y, 5.5f);
    glTexCoord2f(0, 0); glVertex3f(a, b, 5.5f);
    glTexCoord2f(1, 0); glVertex3f(X, b, 5.5f);
    glNormal3f(0, 0, -1);
    glTexCoord2f(1, 1); glVertex3f(a, b, 4.5f);
    glTexCoord2f(0, 1); glVertex3f(a, Y, 4.5f);
    glTexCoord2f(0, 0); glVertex3f(X, Y, 4.5f);
    glTexCoord2f(1, 0); glVertex3f(X, b, 4.5f);
    glNormal3f(0, 1, 0);
    glTexCoord2f(1, 1); glVertex3f(X, Y, 5.5f);
    glTexCoord2f(0, 1); glVertex3f(X, Y, 4.5f);
    glTexCoord2f(0, 0); glVertex3f(a, Y, 4.5f);
    glTexCoord2f(1, 0); glVertex3f(a, Y, 5.5f);
    glNormal3f(0, 1, 0);
    glTexCoord2f(1, 1); glVertex3f(a, b, 4.5f);
    glTexCoord2f(0, 1); glVertex3f(X, b, 4.5f);
    glTexCoord2f(0, 0); glVertex3f(X, b, 5.5f);
    glTexCoord2f(1, 0); glVertex3f(a, b, 5.5f);
    glNormal3f(1, 0, 0);
    glTexCoord2f(1, 1); glVertex3f(X, Y, 5.5f);
    glTexCoord2f(0, 1); glVertex3f(X, b, 5.5f);
    glTexCoord2f(0, 0); glVertex3f(X, b, 4.5f);
    glTexCoord2f(1, 0); glVertex3f(X, Y, 4.5f);
    glNormal3f(1, 0, 0);
    glTexCoord2f(1, 1); glVertex3f(a, b, 4.5f);
    glTexCoord2f(0, 1); glVertex3f(a, b, 5.5f);
    glTexCoord2f(0, 0); glVertex3f(a, Y, 5.5f);
    glTexCoord2f(1, 0); glVertex3f(a, Y, 4.5f);
    glEnd();
}

// The ring of twenty cubes, each turned a little further than the one before.
static void drawCubeRing()
{
    glPushMatrix();
    glPushAttrib(GL_TEXTURE_BIT);
    // eyeZ starts at 3.5, which puts this camera at -26.5, on the other side of the origin from
    // the corridor's.
    lookAtOrigin(eyeZ - 30);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
    if (useTexture) uploadImage(imgScreen, GL_RGB, GL_REPLACE, GL_LINEAR, GL_REPEAT);
    glRotatef(sphere1.total / 3, 0.5f, 0, 0);
    glRotatef(sphere1.total8 / 3, 0, 0, 1);
    for (int i = 0; i < 20; i++) {
        // Cube 0 is set apart to avoid dividing by 0. Green then falls from 1 for cube 1 to 1/19
        // for the last.
        if (i == 0)
            glColor3f(1, 1, 0);
        else
            glColor3f(1, 1.0f / i, 0);
        // Adds to the turns before it: at a total of 60, cube 0 turns 20 degrees and cube 1
        // another 15, to 35.
        glRotatef(sphere1.total / (i + 3), 0, 1, 0);
        drawCube(cubeXY[i][0], cubeXY[i][1]);
    }
    glDisable(GL_TEXTURE_2D);
    glPopAttrib();
    glPopMatrix();
}

// A wide-angle camera for one sphere, looking from eyeZ - distance at the given point.
static void sphereCamera(double fovy, double distance, double atX, double atY)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovy, aspect, 0.01, 150);
    gluLookAt(eyeX, eyeY, eyeZ - distance, atX, atY, centreZ, upX, upY, upZ);
    glMatrixMode(GL_MODELVIEW);
}

// The red sphere, and with all objects the green, yellow and cyan ones.
static void drawSpheres()
{
    glPushMatrix();
    glPushAttrib(GL_TEXTURE_BIT);
    if (useTexture) uploadImage(imgLinuxc, GL_BGR, GL_REPLACE, GL_LINEAR, GL_REPEAT);

    glRotatef(0, 1, 0, 0);
    glRotatef(sphere1.total, 0, 1, 0);
    glRotatef(sphere1.total8, 0, 0, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(120, aspect, 0.01, 150);
    static const GLfloat lightPosition[] = {0.7f, 0.7f, 0.8f, 0.0f};
    // OpenGL transforms the light position by the modelview matrix of this moment, whatever the
    // matrix mode, so the light takes on the rotations made above.
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    // The spheres are all drawn around the model's origin. With all objects the four cameras aim
    // at different points, plus or minus centreX and centreY, which moves the spheres apart in the
    // picture; a lone red sphere is aimed at directly.
    if (allObjects)
        gluLookAt(eyeX, eyeY, eyeZ - eMod1, centreX, centreY, centreZ, upX, upY, upZ);
    else
        gluLookAt(eyeX, eyeY, eyeZ - eMod1, 0, 0, centreZ, upX, upY, upZ);
    glMatrixMode(GL_MODELVIEW);
    glColor3f(1, 0, 0);
    drawSphere(0);

    if (allObjects) {
        glShadeModel(GL_FLAT);
        // These turns come on top of the red sphere's, since the matrix is not restored between
        // spheres.
        glRotatef(2 * sphere1.total0, 1, 0, 0);
        glRotatef(0, 0, 1, 0);
        glRotatef(sphere1.total8, 0, 0, 1);
        sphereCamera(110, eMod2, -centreX, -centreY);
        glColor3f(0, 1, 0);
        drawSphere(0);

        glShadeModel(GL_SMOOTH);
        glRotatef(0, 1, 0, 0);
        glRotatef(1.5f * sphere1.total, 0, 1, 0);
        glRotatef(sphere1.total8, 0, 0, 1);
        sphereCamera(130, eMod3, -centreX, centreY);
        glColor3f(1, 1, 0);
        drawSphere(0);

        glRotatef(sphere1.total0, 1, 0, 0);
        glRotatef(sphere1.total, 0, 1, 0);
        glRotatef(2 * sphere1.total8, 0, 0, 1);
        sphereCamera(140, eMod4, centreX, -centreY);
        glColor3f(0, 1, 1);
        drawSphere(0);
    }
    if (useTexture) glDisable(GL_TEXTURE_2D);
    glPopAttrib();
    glPopMatrix();
}

void drawObjects()
{
    drawCorridor();
    if (allObjects) drawCubeRing();
    drawSpheres();
}

void buildSphereMesh()
{
    int major = objectNumMajor, minor = objectNumMinor;
    if (sphereMesh.vertices != nullptr && sphereMesh.major == major && sphereMesh.minor == minor)
        return;
    // Eight floats a vertex: at 24 by 32 divisions, 25 * 33 * 8 = 6600 floats and 24 strips of 66
    // indices. The extra line of vertices at r = major lies where r = 0 does but has texture
    // coordinate -1 instead of 0, so the picture closes round the sphere.
    meshVertices.assign(static_cast<size_t>(major + 1) * (minor + 1) * 8, 0.0f);
    meshIndices.assign(static_cast<size_t>(major) * 2 * (minor + 1), 0);
    float* v = meshVertices.data();
    for (int r = 0; r <= major; r++) {
        double a = 2 * M_PI * r / major;
        for (int j = 0; j <= minor; j++) {
            double b = M_PI * j / minor;
            double x = std::cos(a) * std::sin(b), y = std::sin(a) * std::sin(b), z = std::cos(b);
            *v++ = static_cast<float>(-static_cast<double>(r) / major);
            *v++ = static_cast<float>(static_cast<double>(j) / minor);
            *v++ = static_cast<float>(x);
            *v++ = static_cast<float>(1.4 * y);
            *v++ = static_cast<float>(z);
            *v++ = static_cast<float>(2.5 * x);
            *v++ = static_cast<float>(3.5 * y);
            *v++ = static_cast<float>(2.5 * z);
        }
    }
    // Each strip zigzags between two neighbouring lines of vertices: with 32 divisions the first
    // one starts 33, 0, 34, 1.
    unsigned int* index = meshIndices.data();
    for (int r = 0; r < major; r++) {
        for (int j = 0; j <= minor; j++) {
            *index++ = (r + 1) * (minor + 1) + j;
            *index++ = r * (minor + 1) + j;
        }
    }
    sphereMesh.major = major;
    sphereMesh.minor = minor;
    // Taken anew after each rebuild, because assign may have moved the storage.
    sphereMesh.vertices = meshVertices.data();
    sphereMesh.indices = meshIndices.data();
}

int sphereStrips()
{
    // Half of 24 strips is 12, which covers half a turn round the sphere.
    return halfObject ? objectNumMajor / 2 : objectNumMajor;
}

int drawSphere(int flag)
{
    buildSphereMesh();
    const int strips = sphereStrips(), length = sphereMesh.stripLength();
    if (useVertexArray) {
        // Sets and enables the texture, normal and vertex arrays in one call and disables the
        // colour array, so the colour set by the caller applies to the whole sphere. The format
        // must match the order buildSphereMesh writes.
        glInterleavedArrays(GL_T2F_N3F_V3F, 0, sphereMesh.vertices);
        for (int r = 0; r < strips; r++)
            glDrawElements(flag ? GL_LINE_STRIP : GL_TRIANGLE_STRIP, length, GL_UNSIGNED_INT,
                           sphereMesh.indices + r * length);
    } else {
        for (int r = 0; r < strips; r++) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int k = 0; k < length; k++) {
                const float* v = sphereMesh.vertices + 8 * sphereMesh.indices[r * length + k];
                glTexCoord2f(v[0], v[1]);
                glNormal3f(v[2], v[3], v[4]);
                glVertex3f(v[5], v[6], v[7]);
            }
            glEnd();
        }
    }
    // Also catches an error left by an earlier GL call, not only by the sphere's own.
    glErr = glGetError();
    if (glErr != GL_NO_ERROR) std::exit(2);
    return 0;
}

// Turns a value back at the ends of its range by flipping its direction.
static void bounce(double& value, double& way, double high, double low)
{
    // Only the direction changes, so a value may lie past its limit for a moment: eMod1 at 18.25
    // keeps that value, and the next frame takes it down to 18 at a degree of 1.
    if (value > high) way = -1;
    if (value < low) way = 1;
}

void sceneMotion()
{
    const double d = degree;
    sphere1.total0 += 6 * degree;
    sphere2[1] += 1.1f * degree;
    sphere1.total += 8 * degree;
    sphere2[0] += degree;
    sphere1.total8 += 0.5f * degree;

    // At a degree of 1 the way from 3.5 down to 0.001 takes 140 frames.
    eyeZ += d / 40 * whichWay5;
    eMod1 += 0.25 * d * whichWay1;
    eMod2 += d / 3.5 * whichWay2;
    eMod3 += d / 4.5 * whichWay3;
    eMod4 += d / 5 * whichWay4;

    if (eyeZ > eyeMoZ) {
        eyeZ = eyeMoZ;
        whichWay5 = -1;
    }
    // The corridor camera looks at the origin from eyeZ, so 0 must not be reached: gluLookAt would
    // get the same point for eye and target.
    if (eyeZ < 0.001) {
        eyeZ = 0.001;
        whichWay5 = 1;
    }
    bounce(eMod1, whichWay1, 18, 10);
    bounce(eMod2, whichWay2, 17, 11);
    bounce(eMod3, whichWay3, 19, 12);
    bounce(eMod4, whichWay4, 14, 10);
}
