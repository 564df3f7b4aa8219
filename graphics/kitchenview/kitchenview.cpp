// kitchenview: frame rates of classic immediate-mode OpenGL in a GLUT window. Six tests (few
// or all objects without or with textures, a wire-frame kitchen, a tiled kitchen) each
// calibrate their animation for half a second and count frames for a set time; the rates form
// one row of kitchenview.txt. Options W, H (window size), S (seconds per test), M (minutes of
// reliability mode), T (one test), NoHeading and NoEnd.
#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "cpuidh.h"
#include "kitchenview.h"

int main(int argc, char* argv[])
{
    // ---- set-up: GLUT, options, the window, results file, heading, image memory ----
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGB);
    screenWide = glutGet(GLUT_SCREEN_WIDTH);
    screenHigh = glutGet(GLUT_SCREEN_HEIGHT);
    readOptions(argc, argv);
    openWindow();

    // the run ends inside GLUT's loop, with exit: the file stays where endRun closes it
    static ResultsFile results("kitchenview.txt", streampacerOpenFailure);
    outfile = results.get();
    writeHeading();

    if (!allocateImageMemory()) {
        std::puts("\nmalloc Failed\n");
        std::puts(" Press Enter");
        std::fflush(stdout);
        std::getchar();
        std::exit(0);
    }

    // ---- GL state and images; GLUT's loop then calls draw_scene until the last test ends ----
    init();
    glutMainLoop();
    return 0;
}
