// kitchenview's window: made at the asked size only when the screen, the GL and the window
// system give all of it, so that the row of the results file names the size drawn; any other
// size is refused before the results file is opened.
#include <GL/gl.h>
#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "kitchenview.h"

// Ends the program with status 1, saying why the asked size cannot be drawn and the size
// that stands against it.
[[noreturn]] static void refuseWindow(const char* why, int wide, int high)
{
    std::printf(" Window %d x %d refused: %s, %d x %d\n", screenWide, screenHigh, why, wide, high);
    std::exit(1);
}

void openWindow()
{
    const int screenWidth = glutGet(GLUT_SCREEN_WIDTH);
    const int screenHeight = glutGet(GLUT_SCREEN_HEIGHT);
    if (screenWide > screenWidth || screenHigh > screenHeight)
        refuseWindow("larger than the screen", screenWidth, screenHeight);

    glutInitWindowPosition(0, 0);
    glutInitWindowSize(screenWide, screenHigh);
    std::snprintf(title, sizeof title, " OpenGL Benchmark at %d x %d", screenWide, screenHigh);
    glutCreateWindow(title);

    // the viewport is cut to the GL's largest: a wider or higher window is not all drawn
    GLint largest[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    while (glGetError() != GL_NO_ERROR) {
        // no error of the set-up is left for the frames' own check to find
    }
    if (screenWide > largest[0] || screenHigh > largest[1])
        refuseWindow("larger than OpenGL draws here", largest[0], largest[1]);
    const int grantedWide = glutGet(GLUT_WINDOW_WIDTH);
    const int grantedHigh = glutGet(GLUT_WINDOW_HEIGHT);
    if (grantedWide != screenWide || grantedHigh != screenHigh)
        refuseWindow("the window system gave", grantedWide, grantedHigh);

    glutDisplayFunc(draw_scene);
    glutIdleFunc(draw_scene);
    glutReshapeFunc(changeSize);
    glutKeyboardFunc(processNormalKeys);
    glutSpecialFunc(processSpecialKeys);
}
