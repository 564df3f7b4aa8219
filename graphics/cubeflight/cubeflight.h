// cubeflight's display state and the functions that draw through it: the display and GL
// set-up and tear-down (cubeflight_display.cpp), the textures (cubeflight_textures.cpp) and
// the scene (cubeflight_scene.cpp).
#pragma once

#include <cstdint>

#include "bcm_host.h"  // the VideoCore host library, or the suite's own display-manager layer

#include <EGL/egl.h>
#include <GLES/gl.h>

#include "cubeflight_model.h"

// The one display state of the program.
typedef struct {
    uint32_t screen_width;
    uint32_t screen_height;
    EGLDisplay display;
    EGLSurface surface;
    EGLContext context;
    GLuint tex[6];
    // rotation of the whole view, which this program leaves at zero
    GLfloat rot_angle_x;
    GLfloat rot_angle_y;
    GLfloat rot_angle_z;
    GLfloat rot_angle_x_inc;
    GLfloat rot_angle_y_inc;
    GLfloat rot_angle_z_inc;
    GLfloat distance;
    char* texture1;
    char* texture2;
    char* texture3;
} CUBE_STATE_T;

extern CUBE_STATE_T* state;
extern int textureSize;  // bytes per texture file
extern int textureDim;   // texture width and height in pixels

// The texture files in the order they are read (cubeflight_textures.cpp), each with its buffer.
struct TextureFile {
    const char* file;
    const char* buffer;  // name of the buffer, for messages
    char* CUBE_STATE_T::*pixels;
};
extern const TextureFile textures[3];
// Reads the three texture files into new buffers, or ends the program with a message and
// status 1, the buffers freed.
void loadTextures();

// Texture coordinates of the 24 cube vertices.
extern const GLfloat textureCubes[48];

// Sets up the display, EGL and the fixed GL state; a failed step ends the program.
void init(CUBE_STATE_T* state);
// Loads the identity into the model-view matrix.
void update_model(CUBE_STATE_T* state);
// Draws and times one frame of the running test.
void drawScene(CUBE_STATE_T* state);
// Clears the screen, releases EGL and frees the pixel buffers.
void exit_func();

// The scene of one frame with the running test's settings, ending with the buffer swap.
void drawFrame(CUBE_STATE_T* state);
