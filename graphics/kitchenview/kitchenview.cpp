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
    // ---- set-up: GLUT, options, results file, heading, image memory ----
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGB);
    screenWide = glutGet(GLUT_SCREEN_WIDTH);
    screenHigh = glutGet(GLUT_SCREEN_HEIGHT);
    readOptions(argc, argv);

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

    // ---- the window; GLUT's loop then calls draw_scene until the last test ends ----
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(screenWide, screenHigh);
    std::snprintf(title, sizeof title, " OpenGL Benchmark at %d x %d", screenWide, screenHigh);
    glutCreateWindow(title);
    glutDisplayFunc(draw_scene);
    glutIdleFunc(draw_scene);
    glutReshapeFunc(changeSize);
    glutKeyboardFunc(processNormalKeys);
    glutSpecialFunc(processSpecialKeys);
    init();
    glutMainLoop();
    return 0;
}
