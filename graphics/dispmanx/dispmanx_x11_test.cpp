// Tests of the X11 display-manager layer, run on a private Xvfb: the display size, elements
// as windows of their size and place, what the layer refuses, and life without a display.
#include "bcm_host.h"

#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) it would not survive
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace {

// The tests call the layer as a program would and check the outcome through a second X connection,
// so they see the server's state and not the layer's own record. Each test starts with a new
// connection of the layer and ends by closing it, which also destroys its windows and restarts its
// update numbers. An element is made by opening the display, starting an update, adding to it and
// submitting; show runs these steps for tests that only need the result.
int xErrors;
// Returning lets the program go on after an X error, where Xlib's default handler would end it.
int countError(Display*, XErrorEvent*)
{
    xErrors++;
    return 0;
}

// The layer connected for each test, and a connection of the test's own to look with.
class Layer : public testing::Test {
protected:
    void SetUp() override
    {
        bcm_host_init();
        x = XOpenDisplay(nullptr);
        // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
        // x before closing it.
        ASSERT_NE(x, nullptr) << "the tests run on a display";
    }
    void TearDown() override
    {
        bcm_host_deinit();
        if (x != nullptr) XCloseDisplay(x);
    }

    // A shown element covering rect, or 0.
    DISPMANX_ELEMENT_HANDLE_T show(VC_RECT_T rect)
    {
        DISPMANX_DISPLAY_HANDLE_T display = vc_dispmanx_display_open(0);
        DISPMANX_UPDATE_HANDLE_T update = vc_dispmanx_update_start(0);
        // Source sizes are in 16.16 fixed point, so a width of 640 becomes 640 * 65536 = 41943040.
        // The layer does not read this rectangle.
        VC_RECT_T source = {0, 0, rect.width << 16, rect.height << 16};
        DISPMANX_ELEMENT_HANDLE_T element =
            vc_dispmanx_element_add(update, display, 0, &rect, 0, &source,
                                    DISPMANX_PROTECTION_NONE, nullptr, nullptr,
                                    DISPMANX_NO_ROTATE);
        // A refused element leaves nothing pending, so the submit still returns 0; callers have to
        // check the returned handle.
        EXPECT_EQ(vc_dispmanx_update_submit_sync(update), 0);
        return element;
    }

    Window windowOf(DISPMANX_ELEMENT_HANDLE_T element)
    {
        EGL_DISPMANX_WINDOW_T record = {element, 0, 0};
        return static_cast<Window>(dispmanxNativeWindow(&record));
    }

    Display* x = nullptr;
};

TEST_F(Layer, DisplayZeroIsTheScreen)
{
    uint32_t width = 0, height = 0;
    ASSERT_EQ(graphics_get_display_size(0, &width, &height), 0);
    EXPECT_EQ(width, static_cast<uint32_t>(DisplayWidth(x, DefaultScreen(x))));
    EXPECT_EQ(height, static_cast<uint32_t>(DisplayHeight(x, DefaultScreen(x))));
    EXPECT_EQ(graphics_get_display_size(1, &width, &height), -1);
    EXPECT_NE(vc_dispmanx_display_open(0), DISPMANX_NO_HANDLE);
    EXPECT_EQ(vc_dispmanx_display_open(1), DISPMANX_NO_HANDLE);
}

TEST_F(Layer, ElementsAreWindowsOfTheirSizeAtTheirPlaceShownOnSubmit)
{
    const VC_RECT_T rects[] = {{0, 0, 640, 480}, {100, 50, 200, 120}, {0, 0, 1, 1}};
    for (const VC_RECT_T& rect : rects) {
        DISPMANX_DISPLAY_HANDLE_T display = vc_dispmanx_display_open(0);
        DISPMANX_UPDATE_HANDLE_T update = vc_dispmanx_update_start(0);
        ASSERT_NE(update, DISPMANX_NO_HANDLE);
        VC_RECT_T source = {0, 0, rect.width << 16, rect.height << 16};
        DISPMANX_ELEMENT_HANDLE_T element =
            vc_dispmanx_element_add(update, display, 0, &rect, 0, &source,
                                    DISPMANX_PROTECTION_NONE, nullptr, nullptr,
                                    DISPMANX_NO_ROTATE);
        ASSERT_NE(element, DISPMANX_NO_HANDLE);
        Window window = windowOf(element);
        ASSERT_NE(window, 0u);

        XWindowAttributes seen;
        // The second connection can see the window already, because the layer waits for the server
        // with XSync before it returns the handle.
        ASSERT_TRUE(XGetWindowAttributes(x, window, &seen));
        EXPECT_NE(seen.map_state, IsViewable) << "not on the screen before the submit";

        EXPECT_EQ(vc_dispmanx_update_submit_sync(update), 0);
        ASSERT_TRUE(XGetWindowAttributes(x, window, &seen));
        EXPECT_EQ(seen.map_state, IsViewable);
        EXPECT_TRUE(seen.override_redirect) << "no window manager moves it";
        EXPECT_EQ(seen.width, rect.width);
        EXPECT_EQ(seen.height, rect.height);
        // Starting from -1, a call that set nothing could not pass for the expected 0, 0. The
        // window's own corner seen from the root is its place on the screen, so the second
        // rectangle gives 100, 50.
        int rootX = -1, rootY = -1;
        Window child;
        XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
        EXPECT_EQ(rootX, rect.x);
        EXPECT_EQ(rootY, rect.y);
    }
}

TEST_F(Layer, RefusesWhatItCannotShow)
{
    DISPMANX_DISPLAY_HANDLE_T display = vc_dispmanx_display_open(0);
    DISPMANX_UPDATE_HANDLE_T update = vc_dispmanx_update_start(0);
    const VC_RECT_T good = {0, 0, 64, 48};
    int alphaSetting = 0;
    // The layer only asks whether this pointer is null and refuses if it is not, so what it points
    // to is never read.
    auto alpha = reinterpret_cast<VC_DISPMANX_ALPHA_T*>(&alphaSetting);
    auto add = [&](DISPMANX_UPDATE_HANDLE_T u, DISPMANX_DISPLAY_HANDLE_T d, VC_RECT_T rect,
                   VC_DISPMANX_ALPHA_T* a, DISPMANX_TRANSFORM_T transform) {
        return vc_dispmanx_element_add(u, d, 0, &rect, 0, &rect, DISPMANX_PROTECTION_NONE, a,
                                       nullptr, transform);
    };
    // A width of 0 and a height of -1 are below the minimum of 1, and 40000 is above the largest
    // side of 32767.
    EXPECT_EQ(add(update, display, {0, 0, 0, 48}, nullptr, DISPMANX_NO_ROTATE), 0u);
    EXPECT_EQ(add(update, display, {0, 0, 64, -1}, nullptr, DISPMANX_NO_ROTATE), 0u);
    EXPECT_EQ(add(update, display, {0, 0, 40000, 48}, nullptr, DISPMANX_NO_ROTATE), 0u);
    EXPECT_EQ(add(update + 1, display, good, nullptr, DISPMANX_NO_ROTATE), 0u) << "unknown update";
    EXPECT_EQ(add(update, DISPMANX_NO_HANDLE, good, nullptr, DISPMANX_NO_ROTATE), 0u);
    EXPECT_EQ(add(update, display, good, alpha, DISPMANX_NO_ROTATE), 0u);
    EXPECT_EQ(add(update, display, good, nullptr, static_cast<DISPMANX_TRANSFORM_T>(1)), 0u);
    EXPECT_EQ(vc_dispmanx_element_add(update, display, 0, nullptr, 0, nullptr,
                                      DISPMANX_PROTECTION_NONE, nullptr, nullptr,
                                      DISPMANX_NO_ROTATE),
              0u);
    EXPECT_EQ(vc_dispmanx_update_submit_sync(update + 1), -1);
    EXPECT_EQ(vc_dispmanx_update_submit_sync(DISPMANX_NO_HANDLE), -1);
    EXPECT_EQ(windowOf(DISPMANX_NO_HANDLE), 0u);
    // No addition has succeeded so far, so the element count is 0 and handle 5 lies beyond it.
    EXPECT_EQ(windowOf(5), 0u) << "an element that was never added";
    EXPECT_EQ(dispmanxNativeWindow(nullptr), 0u);

    // after all that, the good element still works
    EXPECT_NE(add(update, display, good, nullptr, DISPMANX_NO_ROTATE), 0u);
    // The refused additions did not use up the update, so the same handle still takes an element
    // and shows it.
    EXPECT_EQ(vc_dispmanx_update_submit_sync(update), 0);
}

TEST_F(Layer, DeinitRemovesTheWindows)
{
    Window window = windowOf(show({0, 0, 32, 32}));
    ASSERT_NE(window, 0u);
    bcm_host_deinit();
    // Asking for a destroyed window raises an X error. The handler stays in place until after
    // XSync, so that the error arrives while it is being counted.
    XErrorHandler previous = XSetErrorHandler(countError);
    xErrors = 0;
    XWindowAttributes seen;
    XGetWindowAttributes(x, window, &seen);
    XSync(x, False);
    XSetErrorHandler(previous);
    EXPECT_EQ(xErrors, 1) << "the window is gone";
    EXPECT_EQ(windowOf(1), 0u);
}

TEST_F(Layer, WithoutADisplayEveryCallFindsNone)
{
    // bcm_host_init does nothing while a connection is open, so it has to be closed before the
    // missing DISPLAY can matter.
    bcm_host_deinit();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    // Copied, since the text getenv returns need not outlive the unsetenv.
    std::string display = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    bcm_host_init();
    uint32_t width = 7, height = 9;
    EXPECT_EQ(graphics_get_display_size(0, &width, &height), -1);
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 9u);
    EXPECT_EQ(vc_dispmanx_display_open(0), DISPMANX_NO_HANDLE);
    DISPMANX_UPDATE_HANDLE_T update = vc_dispmanx_update_start(0);
    EXPECT_EQ(update, DISPMANX_NO_HANDLE);
    VC_RECT_T rect = {0, 0, 64, 48};
    // Display handle 1 is the valid one, so the refusal comes from the missing connection and
    // update.
    EXPECT_EQ(vc_dispmanx_element_add(update, 1, 0, &rect, 0, &rect, DISPMANX_PROTECTION_NONE,
                                      nullptr, nullptr, DISPMANX_NO_ROTATE),
              0u);
    EXPECT_EQ(vc_dispmanx_update_submit_sync(1), -1);
    EXPECT_EQ(windowOf(1), 0u);

    // a later start-up finds the display again
    setenv("DISPLAY", display.c_str(), 1);
    bcm_host_init();
    EXPECT_EQ(graphics_get_display_size(0, &width, &height), 0);
    EXPECT_NE(show({0, 0, 16, 16}), 0u);
}

}  // namespace
