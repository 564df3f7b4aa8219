// Tests of cubeflight's display set-up and scene in one process on a display: the surface
// and GL state init leaves, the arrays the cubes read, and what one frame moves on.
#include "cubeflight.h"

#include "cpuidh.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The program's set-up on a 320 x 200 element, with plain textures, for all the tests.
class Scene : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pixWide = 320;
        pixHigh = 200;
        bcm_host_init();
        *state = CUBE_STATE_T{};
        init(state);
        std::vector<GLubyte> pixels(128 * 128 * 3, 200);
        glGenTextures(3, state->tex);
        for (int i = 0; i < 3; i++) {
            glBindTexture(GL_TEXTURE_2D, state->tex[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 128, 128, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         pixels.data());
        }
        glTexCoordPointer(2, GL_FLOAT, 0, textureCubes);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        update_model(state);
    }
    static void TearDownTestSuite() { exit_func(); }
};

TEST_F(Scene, InitDrawsOnASurfaceOfTheElementSize)
{
    EXPECT_EQ(state->screen_width, 320u);
    EXPECT_EQ(state->screen_height, 200u);
    EGLint width = 0, height = 0;
    EXPECT_TRUE(eglQuerySurface(state->display, state->surface, EGL_WIDTH, &width));
    EXPECT_TRUE(eglQuerySurface(state->display, state->surface, EGL_HEIGHT, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
    EXPECT_EQ(eglGetCurrentContext(), state->context);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_DITHER));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(Scene, UntexturedCubesAfterTexturedFramesReadTheCubeCoordinates)
{
    // The texture-coordinate array stays enabled, so untextured cubes still read 24
    // coordinates: after a textured frame (whose flyers use a table of four) the cubes of
    // the next frame must read their own table of 24.
    for (int test : {3, 4, 7, 5}) {
        testSettings(test);
        drawFrame(state);
        void* pointer = nullptr;
        glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
        if (!doTextures) {
            EXPECT_EQ(pointer, textureCubes) << "after test " << test;
        }
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "texturing ends with the frame";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(Scene, AFrameTurnsSwingsAndDrawsSixRandomValuesPerCube)
{
    for (int test : {0, 4}) {
        testSettings(test);
        unsigned seed = 77u + test;
        std::srand(seed);
        std::vector<int> expected;
        for (int i = 0; i < 6 * cubes + 1; i++) expected.push_back(std::rand());
        std::srand(seed);
        float angle = mRotateAngle;
        float depth = gi;
        drawFrame(state);
        EXPECT_EQ(std::rand(), expected.back()) << "draws of rand in test " << test;
        EXPECT_EQ(mRotateAngle, angle + 2 > 360 ? 0 : angle + 2);
        EXPECT_NE(gi, depth);
    }
}

TEST_F(Scene, DrawSceneCountsAndTimesItsFrame)
{
    testSettings(0);
    start_time();
    int frames = frameCount;
    double before = totalTime;
    drawScene(state);
    EXPECT_EQ(frameCount, frames + 1);
    EXPECT_GT(testTime, 0.0);
    EXPECT_EQ(totalTime, before) << "a test lasts maxTime";
}

}  // namespace
