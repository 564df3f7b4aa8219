// The display-manager layer on X11: display 0 is the default screen of $DISPLAY, and each
// element is an undecorated window at its destination rectangle, raised when shown, which
// Mesa's EGL takes as its native window.
#include "bcm_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

constexpr int maxElements = 16;
constexpr int largestSide = 32767;  // X window sizes and positions are 16-bit
constexpr DISPMANX_DISPLAY_HANDLE_T screenHandle = 1;

// One element: its window, and the update that shows it (0 once shown).
struct Element {
    Window window;
    DISPMANX_UPDATE_HANDLE_T pendingIn;
};

static Display* xDisplay;
static Element elements[maxElements];  // element handle h is elements[h - 1]
static int elementCount;
static DISPMANX_UPDATE_HANDLE_T lastUpdate;  // updates are numbered from 1
static int xErrors;                          // X errors caught while the layer's call ran

// Counts an X error of the layer's own requests instead of ending the program.
static int countError(Display*, XErrorEvent*)
{
    xErrors++;
    return 0;
}

// Runs the requests of one layer call and waits for the server; false when one failed.
template <typename Requests>
static bool requested(Requests requests)
{
    XErrorHandler previous = XSetErrorHandler(countError);
    xErrors = 0;
    requests();
    XSync(xDisplay, False);
    XSetErrorHandler(previous);
    return xErrors == 0;
}

void bcm_host_init(void)
{
    if (xDisplay == nullptr) xDisplay = XOpenDisplay(nullptr);
}

void bcm_host_deinit(void)
{
    if (xDisplay == nullptr) return;
    requested([] {
        for (int i = 0; i < elementCount; i++) XDestroyWindow(xDisplay, elements[i].window);
    });
    XCloseDisplay(xDisplay);
    xDisplay = nullptr;
    elementCount = 0;
    lastUpdate = 0;
}

int32_t graphics_get_display_size(const uint16_t display_number, uint32_t* width,
                                  uint32_t* height)
{
    if (xDisplay == nullptr || display_number != 0) return -1;
    int screen = DefaultScreen(xDisplay);
    if (width != nullptr) *width = DisplayWidth(xDisplay, screen);
    if (height != nullptr) *height = DisplayHeight(xDisplay, screen);
    return 0;
}

DISPMANX_DISPLAY_HANDLE_T vc_dispmanx_display_open(uint32_t device)
{
    return (xDisplay != nullptr && device == 0) ? screenHandle : DISPMANX_NO_HANDLE;
}

DISPMANX_UPDATE_HANDLE_T vc_dispmanx_update_start(int32_t)
{
    if (xDisplay == nullptr) return DISPMANX_NO_HANDLE;
    return ++lastUpdate;
}

// True for the handle of an update that was started (and may still be submitted).
static bool knownUpdate(DISPMANX_UPDATE_HANDLE_T update)
{
    return xDisplay != nullptr && update != DISPMANX_NO_HANDLE && update <= lastUpdate;
}

DISPMANX_ELEMENT_HANDLE_T vc_dispmanx_element_add(
    DISPMANX_UPDATE_HANDLE_T update, DISPMANX_DISPLAY_HANDLE_T display, int32_t,
    const VC_RECT_T* dest_rect, DISPMANX_RESOURCE_HANDLE_T, const VC_RECT_T*,
    DISPMANX_PROTECTION_T protection, VC_DISPMANX_ALPHA_T* alpha, DISPMANX_CLAMP_T* clamp,
    DISPMANX_TRANSFORM_T transform)
{
    if (!knownUpdate(update) || display != screenHandle || dest_rect == nullptr ||
        elementCount == maxElements)
        return DISPMANX_NO_HANDLE;
    if (protection != DISPMANX_PROTECTION_NONE || alpha != nullptr || clamp != nullptr ||
        transform != DISPMANX_NO_ROTATE)
        return DISPMANX_NO_HANDLE;
    const VC_RECT_T& r = *dest_rect;
    if (r.width < 1 || r.height < 1 || r.width > largestSide || r.height > largestSide ||
        r.x < -largestSide || r.x > largestSide || r.y < -largestSide || r.y > largestSide)
        return DISPMANX_NO_HANDLE;

    // Placed by the layer alone, as the display manager places elements: no window manager
    // moves, decorates or hides it.
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(xDisplay, DefaultScreen(xDisplay));
    Window window = 0;
    bool made = requested([&] {
        window = XCreateWindow(xDisplay, DefaultRootWindow(xDisplay), r.x, r.y, r.width,
                               r.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &attributes);
        XStoreName(xDisplay, window, "cubeflight");
    });
    if (!made) {
        if (window != 0) requested([&] { XDestroyWindow(xDisplay, window); });
        return DISPMANX_NO_HANDLE;
    }
    elements[elementCount] = {window, update};
    return ++elementCount;
}

int vc_dispmanx_update_submit_sync(DISPMANX_UPDATE_HANDLE_T update)
{
    if (!knownUpdate(update)) return -1;
    bool shown = requested([&] {
        for (int i = 0; i < elementCount; i++)
            if (elements[i].pendingIn == update) XMapRaised(xDisplay, elements[i].window);
    });
    for (int i = 0; i < elementCount; i++) {
        if (elements[i].pendingIn != update) continue;
        elements[i].pendingIn = 0;
        XWindowAttributes state;
        if (!XGetWindowAttributes(xDisplay, elements[i].window, &state) ||
            state.map_state != IsViewable)
            shown = false;
    }
    return shown ? 0 : -1;
}

EGLNativeWindowType dispmanxNativeWindow(const EGL_DISPMANX_WINDOW_T* window)
{
    if (window == nullptr || xDisplay == nullptr || window->element == DISPMANX_NO_HANDLE ||
        window->element > static_cast<DISPMANX_ELEMENT_HANDLE_T>(elementCount))
        return 0;
    return static_cast<EGLNativeWindowType>(elements[window->element - 1].window);
}
