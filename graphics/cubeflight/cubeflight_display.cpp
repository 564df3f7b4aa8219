// cubeflight's display: the dispmanx element and its EGL surface and context, the fixed GL
// state, one timed frame, and the tear-down.
#include <cstdio>
#include <cstdlib>

#include "cpuidh.h"
#include "cubeflight.h"

static CUBE_STATE_T _state;
CUBE_STATE_T* state = &_state;
int textureSize;
int textureDim;

// The window record of the surface: it must outlive the surface.
static EGL_DISPMANX_WINDOW_T nativewindow;

// A step of init failed: says which and ends the program before anything is drawn.
[[noreturn]] static void setupFailed(const char* check, bool eglCall = true)
{
    if (eglCall)
        std::fprintf(stderr, "cubeflight: init: %s (EGL error 0x%04x)\n", check, eglGetError());
    else
        std::fprintf(stderr, "cubeflight: init: %s\n", check);
    std::exit(1);
}

// The display manager's source rectangles are 16.16 fixed point in 32 bits: no side above this.
constexpr int largestElementSide = 32767;

// The asked surface size cannot be drawn whole: says why and the size that stands against it,
// and ends the program as a failed step of init does.
[[noreturn]] static void refuseSurface(const char* why, int wide, int high)
{
    std::fprintf(stderr, "cubeflight: init: surface %d x %d refused: %s %d x %d\n", pixWide,
                 pixHigh, why, wide, high);
    std::exit(1);
}

void init(CUBE_STATE_T* state)
{
    static const EGLint attribute_list[] = {EGL_RED_SIZE,   8, EGL_GREEN_SIZE,   8,
                                            EGL_BLUE_SIZE,  8, EGL_ALPHA_SIZE,   8,
                                            EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};
    EGLConfig config;
    EGLint num_config;

    // EGL display, config and OpenGL ES 1.x context
    state->display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (state->display == EGL_NO_DISPLAY) setupFailed("eglGetDisplay gave no display");
    if (eglInitialize(state->display, nullptr, nullptr) == EGL_FALSE)
        setupFailed("eglInitialize failed");
    if (eglChooseConfig(state->display, attribute_list, &config, 1, &num_config) == EGL_FALSE ||
        num_config < 1)
        setupFailed("eglChooseConfig found no config");
    state->context = eglCreateContext(state->display, config, EGL_NO_CONTEXT, nullptr);
    if (state->context == EGL_NO_CONTEXT) setupFailed("eglCreateContext failed");

    // the element: pixWide x pixHigh at the top left of the screen, whatever its size
    if (graphics_get_display_size(0, &state->screen_width, &state->screen_height) < 0)
        setupFailed("graphics_get_display_size failed", false);
    state->screen_width = pixWide;
    state->screen_height = pixHigh;
    if (pixWide > largestElementSide || pixHigh > largestElementSide)
        refuseSurface("the display manager places at most", largestElementSide,
                      largestElementSide);

    VC_RECT_T dst_rect;
    dst_rect.x = 0;
    dst_rect.y = 0;
    dst_rect.width = state->screen_width;
    dst_rect.height = state->screen_height;
    VC_RECT_T src_rect;  // 16.16 fixed point
    src_rect.x = 0;
    src_rect.y = 0;
    src_rect.width = state->screen_width << 16;
    src_rect.height = state->screen_height << 16;

    DISPMANX_DISPLAY_HANDLE_T dispman_display = vc_dispmanx_display_open(0);
    DISPMANX_UPDATE_HANDLE_T dispman_update = vc_dispmanx_update_start(0);
    DISPMANX_ELEMENT_HANDLE_T dispman_element = vc_dispmanx_element_add(
        dispman_update, dispman_display, 0, &dst_rect, 0, &src_rect, DISPMANX_PROTECTION_NONE,
        nullptr, nullptr, DISPMANX_NO_ROTATE);
    if (dispman_element == DISPMANX_NO_HANDLE)
        setupFailed("vc_dispmanx_element_add gave no element", false);
    nativewindow.element = dispman_element;
    nativewindow.width = state->screen_width;
    nativewindow.height = state->screen_height;
    vc_dispmanx_update_submit_sync(dispman_update);

    // the surface on the element, current with the context
    state->surface = eglCreateWindowSurface(state->display, config, &nativewindow, nullptr);
    if (state->surface == EGL_NO_SURFACE) setupFailed("eglCreateWindowSurface failed");
    if (eglMakeCurrent(state->display, state->surface, state->surface, state->context) ==
        EGL_FALSE)
        setupFailed("eglMakeCurrent failed");

    // the whole surface is drawn only within the GL's viewport limit and when EGL made it
    // of the asked size
    GLint largest[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    if (pixWide > largest[0] || pixHigh > largest[1])
        refuseSurface("OpenGL ES here draws at most", largest[0], largest[1]);
    EGLint madeWide = 0, madeHigh = 0;
    if (eglQuerySurface(state->display, state->surface, EGL_WIDTH, &madeWide) == EGL_FALSE ||
        eglQuerySurface(state->display, state->surface, EGL_HEIGHT, &madeHigh) == EGL_FALSE)
        setupFailed("eglQuerySurface failed");
    if (madeWide != pixWide || madeHigh != pixHigh)
        refuseSurface("EGL made it", madeWide, madeHigh);

    // every random value of the scene comes after this
    std::srand(123);

    glDisable(GL_DITHER);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glClearColor(0.7f, 0.7f, 0.7f, 1.0f);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glViewport(0, 0, static_cast<GLsizei>(state->screen_width),
               static_cast<GLsizei>(state->screen_height));

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float ratio = static_cast<float>(state->screen_width) / state->screen_height;
    glFrustumf(-ratio, ratio, -1.0f, 1.0f, 1.0f, 50.0f);

    static const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
    static const GLfloat diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const GLfloat position[] = {4.0f, 0.0f, 0.0f, 1.0f};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_COLOR_MATERIAL);
    glMatrixMode(GL_MODELVIEW);
}

void update_model(CUBE_STATE_T*)
{
    glLoadIdentity();
}

void drawScene(CUBE_STATE_T* state)
{
    frameCount = frameCount + 1;
    testSettings(testCount);
    drawFrame(state);
    end_time();
    endFrame(secs);
}

void exit_func()
{
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(state->display, state->surface);
    eglMakeCurrent(state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(state->display, state->surface);
    eglDestroyContext(state->display, state->context);
    eglTerminate(state->display);
    std::free(state->texture1);
    std::free(state->texture2);
    std::free(state->texture3);
    state->texture1 = state->texture2 = state->texture3 = nullptr;
}
