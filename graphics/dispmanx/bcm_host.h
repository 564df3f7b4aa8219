// The suite's own display-manager layer for machines without the VideoCore host library:
// the host-interface and dispmanx calls cubeflight makes, with the types they take, carried
// out on an X11 window (dispmanx_x11.cpp). The header keeps the library's name so that the
// program includes "bcm_host.h" either way; on a VideoCore machine the build uses the real
// library and its own header instead of this folder.
//
// What the layer gives: display 0 is the X screen; an element is an undecorated window at
// the element's destination rectangle, which no window manager moves, raised above the
// others when its update is submitted.
// Source rectangles are not scaled (the destination size counts); alpha, clamp, protection
// and transform are not supported and must be "none". Handles are never 0 when valid, and
// every call on a machine without a display gives 0 (no handle) or a negative result.
#pragma once

#include <EGL/egl.h>
#include <cstdint>

typedef uint32_t DISPMANX_DISPLAY_HANDLE_T;
typedef uint32_t DISPMANX_UPDATE_HANDLE_T;
typedef uint32_t DISPMANX_ELEMENT_HANDLE_T;
typedef uint32_t DISPMANX_RESOURCE_HANDLE_T;
typedef uint32_t DISPMANX_PROTECTION_T;

constexpr uint32_t DISPMANX_NO_HANDLE = 0;
constexpr DISPMANX_PROTECTION_T DISPMANX_PROTECTION_NONE = 0;

typedef enum { DISPMANX_NO_ROTATE = 0 } DISPMANX_TRANSFORM_T;

// A rectangle: position and size in pixels (source rectangles in 16.16 fixed point).
typedef struct {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} VC_RECT_T;

// Alpha and clamp settings: only "none" (a null pointer) is taken.
typedef struct VC_DISPMANX_ALPHA_T VC_DISPMANX_ALPHA_T;
typedef struct DISPMANX_CLAMP_T DISPMANX_CLAMP_T;

// The window record handed to eglCreateWindowSurface: an element and its size.
typedef struct {
    DISPMANX_ELEMENT_HANDLE_T element;
    int width;
    int height;
} EGL_DISPMANX_WINDOW_T;

// Connects to the display (the X server of $DISPLAY). Does nothing when already connected;
// when the connection fails, every later call finds no display, and a later call tries again.
void bcm_host_init(void);
// Removes every element and disconnects.
void bcm_host_deinit(void);

// Size of display 0 in pixels: returns 0, or -1 (and leaves the sizes) without a display.
int32_t graphics_get_display_size(const uint16_t display_number, uint32_t* width,
                                  uint32_t* height);

// Handle of display 0, or DISPMANX_NO_HANDLE.
DISPMANX_DISPLAY_HANDLE_T vc_dispmanx_display_open(uint32_t device);
// Starts an update: elements added to it appear when it is submitted.
DISPMANX_UPDATE_HANDLE_T vc_dispmanx_update_start(int32_t priority);
// Adds an element covering dest_rect on the display, or gives DISPMANX_NO_HANDLE when the
// handles, the rectangle or an unsupported setting do not allow it.
DISPMANX_ELEMENT_HANDLE_T vc_dispmanx_element_add(
    DISPMANX_UPDATE_HANDLE_T update, DISPMANX_DISPLAY_HANDLE_T display, int32_t layer,
    const VC_RECT_T* dest_rect, DISPMANX_RESOURCE_HANDLE_T src, const VC_RECT_T* src_rect,
    DISPMANX_PROTECTION_T protection, VC_DISPMANX_ALPHA_T* alpha, DISPMANX_CLAMP_T* clamp,
    DISPMANX_TRANSFORM_T transform);
// Shows the elements of the update and returns once they are on the screen: 0, or -1 for an
// unknown update or when an element could not be shown.
int vc_dispmanx_update_submit_sync(DISPMANX_UPDATE_HANDLE_T update);

// The layer's own: the native window of EGL (here an X window id) that stands for the
// element of a window record, or 0 for no element.
EGLNativeWindowType dispmanxNativeWindow(const EGL_DISPMANX_WINDOW_T* window);

// The program hands the window record to EGL as on a VideoCore machine; this machine's EGL
// takes the element's native window in its place.
inline EGLSurface eglCreateWindowSurface(EGLDisplay display, EGLConfig config,
                                         EGL_DISPMANX_WINDOW_T* window,
                                         const EGLint* attributes)
{
    return eglCreateWindowSurface(display, config, dispmanxNativeWindow(window), attributes);
}
