// cubeflight, the OpenGL ES benchmark: frames per second of 16 ten-second tests of rotating
// cubes (900 to 36000 triangles) in four drawing styles, with flyers and a tunnel, drawn on
// a display-manager element through EGL; appends the table to Cubeflight.txt.
//
// Options: R minutes (reliability mode: every test at the heaviest load, the 16 tests
// lasting about that long), W pixels and H pixels (surface size, 1280 x 720 by default).
// Reads the textures opengl.raw, benchmk.raw and raspi.raw from the current directory.
#include <cstdio>
#include <cstdlib>

#include "cpuidh.h"
#include "cubeflight.h"

static FILE* outfile;

// Set-up, textures, the 16 tests and the tear-down.
static int runit()
{
    textureSize = 49152;
    textureDim = 128;
    bcm_host_init();
    *state = CUBE_STATE_T{};
    init(state);

    loadTextures();
    glGenTextures(3, state->tex);
    for (int i = 0; i < 3; i++) {
        glBindTexture(GL_TEXTURE_2D, state->tex[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, textureDim, textureDim, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, state->*textures[i].pixels);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glTexCoordPointer(2, GL_FLOAT, 0, textureCubes);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    start_time();
    update_model(state);
    while (testCount < maxTests) drawScene(state);

    glFlush();
    glFinish();
    exit_func();
    return 0;
}

// The frames-per-second table; the results-file copy ends with one more line end.
static void writeTable(FILE* to, bool resultsFile)
{
    static const char* const rows[4] = {"    900+", "   9000+", "  18000+", "  36000+"};
    if (reliabilityTest)
        std::fprintf(to, " Triangles            All Textured\n\n");
    else
        std::fprintf(to, " Triangles WireFrame   Shaded  Shaded+ Textured\n\n");
    for (int r = 0; r < 4; r++) {
        const double* row = &frames_ps[4 * r];
        std::fprintf(to, "%s    %7.2f  %7.2f  %7.2f  %7.2f\n",
                     reliabilityTest ? rows[3] : rows[r], row[0], row[1], row[2], row[3]);
    }
    std::fprintf(to, "\n      Screen Pixels %d Wide %d High\n", pixWide, pixHigh);
    if (resultsFile) std::fprintf(to, "\n");
}

constexpr DetailsLayout cubeflightDetails = {
    " SYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n", " %s \n", "\n From File /proc/version\n",
    " %s \n", "\n"};

int main(int argc, char* argv[])
{
    readOptions(argc, argv);
    getDetails();

    ResultsFile results("Cubeflight.txt", noWaitOpenFailure);
    outfile = results.get();

    local_time();
    std::fprintf(outfile, "\n");
    std::fprintf(outfile, "##############################################\n\n");
    std::fprintf(outfile, " Raspberry Pi OpenGL ES Benchmark 1.2, %s\n", timeday);
    if (reliabilityTest) {
        std::fprintf(outfile, " Reliability Mode 16 Tests of %d Seconds\n\n", maxTime);
        std::printf(" Reliability Mode 16 Tests of %d Seconds\n\n", maxTime);
    }

    std::printf(" Start Time %s\n", timeday);
    runit();

    // ---- Report ----
    local_time();
    std::printf(" Run Time %6.2f seconds,   %s\n", totalTime, timeday);
    const char* fpsHeading = "           --------- Frames Per Second --------";
    std::puts(fpsHeading);
    std::fprintf(outfile, "%s\n", fpsHeading);
    writeTable(stdout, false);
    writeTable(outfile, true);
    std::fprintf(outfile, "      End Time %s\n", timeday);
    std::fflush(outfile);
    reportDetails(outfile, cubeflightDetails);

    std::printf("\n");
    std::puts("A new results file, Cubeflight.txt,  will have been created in the same");
    std::puts("directory as the .BIN files, if one did not already exist.\n");
    askAdditional(outfile, "Cubeflight.txt");

    std::fflush(outfile);
    results.close();
    return 0;
}
