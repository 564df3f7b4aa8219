// cubeflight's scene: the field of randomly placed rotating cubes, the twelve flyers and the
// tunnel of coloured strips, drawn with client-side arrays once per frame.
#include "cubeflight.h"

// ---- Geometry ------------------------------------------------------------------------------

// The cube: four vertices per face, half-size 0.7; faces front, back, top, bottom, right, left.
static const GLfloat vertices[72] = {
    -0.7f, 0.7f,  0.7f,  0.7f,  0.7f,  0.7f,  0.7f,  -0.7f, 0.7f,  -0.7f, -0.7f, 0.7f,
    0.7f,  0.7f,  -0.7f, -0.7f, 0.7f,  -0.7f, -0.7f, -0.7f, -0.7f, 0.7f,  -0.7f, -0.7f,
    -0.7f, 0.7f,  -0.7f, 0.7f,  0.7f,  -0.7f, 0.7f,  0.7f,  0.7f,  -0.7f, 0.7f,  0.7f,
    -0.7f, -0.7f, 0.7f,  0.7f,  -0.7f, 0.7f,  0.7f,  -0.7f, -0.7f, -0.7f, -0.7f, -0.7f,
    0.7f,  0.7f,  0.7f,  0.7f,  0.7f,  -0.7f, 0.7f,  -0.7f, -0.7f, 0.7f,  -0.7f, 0.7f,
    -0.7f, 0.7f,  -0.7f, -0.7f, 0.7f,  0.7f,  -0.7f, -0.7f, 0.7f,  -0.7f, -0.7f, -0.7f};

static const GLfloat normals[72] = {
    0, 0, 1,  0, 0, 1,  0, 0, 1,  0, 0, 1,  0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1,
    0, 1, 0,  0, 1, 0,  0, 1, 0,  0, 1, 0,  0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0,
    1, 0, 0,  1, 0, 0,  1, 0, 0,  1, 0, 0,  -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0};

// Two triangles per face.
static const GLubyte indices[36] = {0,  1,  2,  2,  3,  0,  4,  5,  6,  6,  7,  4,
                                    8,  9,  10, 10, 11, 8,  12, 13, 14, 14, 15, 12,
                                    16, 17, 18, 18, 19, 16, 20, 21, 22, 22, 23, 20};

const GLfloat textureCubes[48] = {1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0,
                                  1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0,
                                  1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};

// The flyer: a small square facing the viewer.
static const GLfloat flyer[12] = {-0.15f, 0.15f,  0.15f, 0.15f,  0.15f,  0.15f,
                                  0.15f,  -0.15f, 0.15f, -0.15f, -0.15f, 0.15f};
static const GLfloat normalsf[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
static const GLubyte indicesf[6] = {0, 1, 2, 2, 3, 0};
static const GLfloat textureCoords[8] = {1, 0, 1, 1, 0, 1, 0, 0};

// One slice of each tunnel wall: right, left, ceiling, floor.
static const GLfloat vertsq1[12] = {2, 1, -0.020833f, 2, -1, -0.020833f,
                                    2, -1, 0.020833f, 2, 1,  0.020833f};
static const GLfloat vertsq2[12] = {-2, 1, -0.020833f, -2, -1, -0.020833f,
                                    -2, -1, 0.020833f, -2, 1,  0.020833f};
static const GLfloat vertsq3[12] = {2,  1, -0.020833f, -2, 1, -0.020833f,
                                    -2, 1, 0.020833f,  2,  1, 0.020833f};
static const GLfloat vertsq4[12] = {2,  -1, -0.0625f, -2, -1, -0.0625f,
                                    -2, -1, 0.0625f,  2,  -1, 0.0625f};
static const GLubyte indsq1[6] = {0, 1, 2, 0, 2, 3};

static int tunnel;  // wall being drawn, 1 to 4

// ---- Objects -------------------------------------------------------------------------------

// Draws the cube at the current matrix, as triangles or as one line loop.
static void drawCube()
{
    glFrontFace(GL_CW);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glNormalPointer(GL_FLOAT, 0, normals);
    glDrawElements(dowire ? GL_LINE_LOOP : GL_TRIANGLES, 36, GL_UNSIGNED_BYTE, indices);
}

// Draws a flyer at the current matrix.
static void drawFlyer()
{
    glFrontFace(GL_CW);
    glVertexPointer(3, GL_FLOAT, 0, flyer);
    glNormalPointer(GL_FLOAT, 0, normalsf);
    glDrawElements(dowire ? GL_LINE_LOOP : GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, indicesf);
}

// Draws one slice of the wall `tunnel` at the current matrix.
static void drawSquare()
{
    static const GLfloat* const walls[4] = {vertsq1, vertsq2, vertsq3, vertsq4};
    glVertexPointer(3, GL_FLOAT, 0, walls[tunnel - 1]);
    glDrawElements(dowire ? GL_LINE_LOOP : GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, indsq1);
}

// Colour of a tunnel strip of one wall in shade 0 or 1.
static void setColor(int wall, int ii)
{
    static const GLfloat shades[4][2][3] = {
        {{1.0f, 0.4f, 0.0f}, {1.0f, 0.7f, 0.0f}},  // right wall
        {{1.0f, 0.4f, 0.0f}, {1.0f, 0.7f, 0.0f}},  // left wall
        {{0.0f, 0.4f, 1.0f}, {0.0f, 0.6f, 1.0f}},  // ceiling
        {{0.0f, 0.8f, 0.0f}, {0.0f, 0.6f, 0.0f}},  // floor
    };
    const GLfloat* c = shades[wall - 1][ii];
    glColor4f(c[0], c[1], c[2], 1.0f);
}

// ---- Parts of the frame --------------------------------------------------------------------

// Starts texturing with the given coordinates when the test textures, replacing the lit colour.
static void beginTextures(const GLfloat* coordinates)
{
    if (!doTextures) return;
    glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
    glEnable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// The cubes: each gets a new random colour and place and is drawn kk times on that spot.
static void drawCubes(CUBE_STATE_T* state)
{
    int signIndex = 0;
    for (int cube = 0; cube < cubes; cube++) {
        nextCube(signIndex);
        for (int k = 0; k < kk; k++) {
            glLoadIdentity();
            glTranslatef(t1, t2, t3);
            glRotatef(mRotateAngle, 0.0f, 1.0f, 0.0f);
            glColor4f(re, gr, bl, 1.0f);
            if (doTextures) glBindTexture(GL_TEXTURE_2D, state->tex[2]);
            drawCube();
        }
    }
}

// One flyer of a group: place, spin, colour and texture.
struct FlyerPlace {
    float x, y, zOffset;     // translation: (x, y, gi + c + zOffset)
    float spin;              // turns per turn of the scene
    float axisSign;          // the z axis, times the group's sign s
    GLfloat wire[3];         // colour in wire frame
    GLfloat shaded[2][3];    // colour for s = 1 and s = -1
    int texture[2];          // texture name index for s = 1 and s = -1
};

// The twelve flyers: three groups of four, the sign s changing from group to group.
static void drawFlyers(CUBE_STATE_T* state)
{
    const float q = 0.3f, r = -0.6f;
    const FlyerPlace places[4] = {
        {r, q, 0, 5, 1, {0, 0, 0}, {{1.0f, 0.4f, 0.4f}, {0.2f, 0.6f, 0.2f}}, {0, 1}},
        {-r, q, 1, 7, -1, {1, 0, 0}, {{0.2f, 0.6f, 0.2f}, {1.0f, 0.4f, 0.4f}}, {1, 0}},
        {r / 2, -q / 2, 2, 6, 1, {0, 0, 1}, {{0.3f, 0.3f, 1.0f}, {0.5f, 0.5f, 1.0f}}, {0, 1}},
        {-r / 2, -q / 2, 3, 8, -1, {0.5f, 0, 0.5f}, {{0.3f, 0.3f, 1.0f}, {0.5f, 0.5f, 1.0f}},
         {1, 0}},
    };
    float s = 1.0f;
    for (int i = 1; i <= 9; i += 4) {
        float c = i / 3.0f;
        int sign = (s > 0) ? 0 : 1;
        glEnable(GL_COLOR_MATERIAL);
        for (const FlyerPlace& f : places) {
            glLoadIdentity();
            glTranslatef(f.x, f.y, gi + c + f.zOffset);
            glRotatef(f.spin * mRotateAngle, 0.0f, 0.0f, f.axisSign * s);
            const GLfloat* colour = dowire ? f.wire : f.shaded[sign];
            glColor4f(colour[0], colour[1], colour[2], 1.0f);
            if (doTextures) glBindTexture(GL_TEXTURE_2D, state->tex[f.texture[sign]]);
            drawFlyer();
        }
        s = -s;
    }
}

// The tunnel: four walls of 16 slices in alternating shades, five strips deep.
static void drawTunnel()
{
    static const float depths[5] = {11, 9, 7, 5, 3};
    int ii = 0;
    for (tunnel = 1; tunnel <= 4; tunnel++) {
        for (int j = 1; j <= 16; j++) {
            float f = j / 8.0f - 0.125f;
            glEnable(GL_COLOR_MATERIAL);
            for (float d : depths) {
                glLoadIdentity();
                glTranslatef(0.0f, 0.0f, gi + d + f);
                setColor(tunnel, ii);
                drawSquare();
            }
            ii = 1 - ii;
        }
    }
}

void drawFrame(CUBE_STATE_T* state)
{
    depthSwing();

    glClearColor(0.7f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);

    // The cubes read 24 texture coordinates whether or not they are textured (the array
    // stays enabled), so they always get the cube's own table, never the flyers' four.
    glTexCoordPointer(2, GL_FLOAT, 0, textureCubes);
    beginTextures(textureCubes);
    drawCubes(state);
    if (doTextures) glDisable(GL_TEXTURE_2D);

    beginTextures(textureCoords);
    drawFlyers(state);
    if (doTextures) glDisable(GL_TEXTURE_2D);

    if (doTunnel) drawTunnel();

    rotationStep();
    eglSwapBuffers(state->display, state->surface);
}
