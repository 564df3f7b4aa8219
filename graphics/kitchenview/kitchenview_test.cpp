// Unit tests of kitchenview's rules that need no window: the option reader, the calibration
// step, the keys, the BMP reader and its failure messages, the carve pattern, the sphere mesh,
// the tiling rule and the turning of the kitchen.
#include <gtest/gtest.h>

#include <GL/glut.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kitchen_room.h"
#include "kitchenview.h"

namespace {

// ---- Options ---------------------------------------------------------------------------

struct OptionCase {
    // The words after the program name. The test puts "kitchenview" in front of them, so args[0]
    // becomes argument 1.
    std::vector<std::string> args;
    int wide, high;
    double secs, mins;
    // test is the expected loopDraw, which counts from 0 while the T option counts from 1: T 3
    // gives 2. Values outside the range are pulled in, so T 7 gives 5 and T 0 gives 0, still with
    // oneTest set.
    int test, oneTest, noHeading, noEnd, repeats;
};

// Puts the globals that readOptions writes back to the defaults the table assumes. An option added
// to the table needs its default here too, or one row's setting leaks into the next.
void resetOptions()
{
    screenWide = 1280;
    screenHigh = 1024;
    runSecs = 5;
    runMins = 0;
    repeats = 1;
    loopDraw = 0;
    oneTest = 0;
    noHeading = 0;
    noEnd = 0;
}

TEST(Options, Table)
{
    // Columns follow the field order of OptionCase. In the M rows repeats is twice the minutes (M
    // 3 gives 6), secs becomes 30 even where S 10 was given, and loopDraw is 3 unless T chooses
    // another test.
    const OptionCase cases[] = {
        {{}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},
        {{"W", "640", "H", "480"}, 640, 480, 5, 0, 0, 0, 0, 0, 1},
        {{"w", "800", "h", "600", "s", "2"}, 800, 600, 2, 0, 0, 0, 0, 0, 1},
        // a value below 1 is ignored, and the option and its value are passed over
        {{"W", "0", "H", "480"}, 1280, 480, 5, 0, 0, 0, 0, 0, 1},
        {{"W", "-5", "S", "0"}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},
        {{"W", "wide"}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},
        {{"W", "NoHeading"}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},  // taken as W's value
        // an option at the last position has no value and is ignored
        {{"S", "10", "W"}, 1280, 1024, 10, 0, 0, 0, 0, 0, 1},
        {{"T", "7"}, 1280, 1024, 5, 0, 5, 1, 0, 0, 1},
        {{"T", "0"}, 1280, 1024, 5, 0, 0, 1, 0, 0, 1},
        {{"t", "3"}, 1280, 1024, 5, 0, 2, 1, 0, 0, 1},
        {{"T", "-2"}, 1280, 1024, 5, 0, 0, 1, 0, 0, 1},
        {{"T"}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},
        // the first letter a capital N, the third a capital H or E
        {{"NoHeading", "NoEnd"}, 1280, 1024, 5, 0, 0, 0, 1, 1, 1},
        {{"NOHEAD"}, 1280, 1024, 5, 0, 0, 0, 1, 0, 1},
        {{"NOE"}, 1280, 1024, 5, 0, 0, 0, 0, 1, 1},
        {{"NxH"}, 1280, 1024, 5, 0, 0, 0, 1, 0, 1},
        {{"noheading", "noend"}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},
        {{"Noheading", "Noend"}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},
        {{"N", "No", "X", ""}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},
        // reliability mode: 30-second passes of test 4, two a minute, heading and end forced
        {{"M", "1"}, 1280, 1024, 30, 1, 3, 0, 0, 0, 2},
        {{"NoHeading", "NoEnd", "S", "10", "M", "3"}, 1280, 1024, 30, 3, 3, 0, 0, 0, 6},
        {{"M", "2", "T", "2"}, 1280, 1024, 30, 2, 1, 1, 0, 0, 4},
        {{"M", "0"}, 1280, 1024, 5, 0, 0, 0, 0, 0, 1},
        // only positions 1 to 12 are examined
        {{"x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "W", "640"}, 640, 1024, 5, 0,
         0, 0, 0, 0, 1},
        {{"x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "W", "640"}, 1280, 1024,
         5, 0, 0, 0, 0, 0, 1},
    };
    // The last two rows fix the limit on positions. With eleven fillers W stands at position 12
    // and still takes its value from position 13; with twelve fillers it stands at 13 and the
    // width stays 1280.
    for (const OptionCase& c : cases) {
        std::vector<std::string> words = {"kitchenview"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // The pointers refer to the strings in words, so they are taken only after the insert
        // above; growing words later could move the strings. There is no closing null pointer as
        // in main's argv, so the count passed is the only end mark.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE("kitchenview" + shown);

        // Rows without an option expect its default, so the reset has to come before the call: W
        // 640 in one row would otherwise still hold in the next.
        resetOptions();
        readOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(screenWide, c.wide);
        EXPECT_EQ(screenHigh, c.high);
        EXPECT_EQ(runSecs, c.secs);
        EXPECT_EQ(runMins, c.mins);
        EXPECT_EQ(loopDraw, c.test);
        EXPECT_EQ(oneTest, c.oneTest);
        EXPECT_EQ(noHeading, c.noHeading);
        EXPECT_EQ(noEnd, c.noEnd);
        EXPECT_EQ(repeats, c.repeats);
    }
    // The globals outlive this test, so the last row's settings are cleared for whatever runs next
    // in the same process.
    resetOptions();
}

TEST(Calibration, DegreeFromFramesInHalfASecond)
{
    // The expected step is 25 divided by the frames counted in half a second, held to at most 5.
    // 50 frames give 25 / 50 = 0.5.
    EXPECT_FLOAT_EQ(calibratedDegree(50), 0.5f);     // 100 FPS: 50 units a second
    EXPECT_FLOAT_EQ(calibratedDegree(6), 25.0f / 6);
    EXPECT_FLOAT_EQ(calibratedDegree(5), 5.0f);      // 10 FPS and slower: 5 per frame
    // Here the limit acts: 25 / 4 would be 6.25 and 25 / 1 would be 25, but both come out as 5.
    EXPECT_FLOAT_EQ(calibratedDegree(4), 5.0f);
    EXPECT_FLOAT_EQ(calibratedDegree(1), 5.0f);
    EXPECT_FLOAT_EQ(calibratedDegree(2500), 0.01f);
}

TEST(Keys, EscapeEndsAtOnceWithStatusZero)
{
    // EXPECT_EXIT runs the call in a child process, so the exit ends the child and the parent only
    // looks at its status.
    EXPECT_EXIT(processNormalKeys(27, 0, 0), testing::ExitedWithCode(0), "");
    // These calls run in the test process itself. If either key ended the program, the whole test
    // run would stop here.
    processNormalKeys('q', 0, 0);  // any other key is ignored
    processNormalKeys(13, 0, 0);
}

TEST(Keys, ArrowsTurnAndMoveTheKitchenView)
{
    // The key handler adds to these globals, so the sums below hold only from a start at zero.
    leftRight = foreBack = 0;
    processSpecialKeys(GLUT_KEY_LEFT, 0, 0);
    processSpecialKeys(GLUT_KEY_LEFT, 0, 0);
    processSpecialKeys(GLUT_KEY_RIGHT, 0, 0);
    processSpecialKeys(GLUT_KEY_DOWN, 0, 0);
    processSpecialKeys(GLUT_KEY_DOWN, 0, 0);
    processSpecialKeys(GLUT_KEY_UP, 0, 0);
    processSpecialKeys(GLUT_KEY_F1, 0, 0);
    // Two presses left and one right leave one step of -0.1; two down and one up leave one step of
    // +1.0. F1 must add nothing to either.
    EXPECT_FLOAT_EQ(leftRight, -0.1f);
    EXPECT_FLOAT_EQ(foreBack, 1.0f);
    leftRight = foreBack = 0;
}

// ---- Images ----------------------------------------------------------------------------

// A BMP file as the program reads it: 54-byte header, then `pixelBytes` bytes.
std::string bmpFile(int width, int height, size_t pixelBytes, int dataOffset = 54)
{
    // 54 bytes are the 14-byte file header and the 40-byte information header. Fields not set
    // below stay zero, among them the file size and the image size.
    std::string data(54, '\0');
    data[0] = 'B';
    data[1] = 'M';
    // Only the lowest byte of the offset is written, so dataOffset must stay below 256.
    data[10] = static_cast<char>(dataOffset);
    data[14] = 40;
    // Width and height are stored low byte first, and only two bytes of each are filled: 257
    // becomes 1, 1 and 256 becomes 0, 1.
    data[18] = static_cast<char>(width & 0xFF);
    data[19] = static_cast<char>(width >> 8);
    data[22] = static_cast<char>(height & 0xFF);
    data[23] = static_cast<char>(height >> 8);
    data[26] = 1;
    data[28] = 24;
    // The pattern starts 3, 10, 17 and does not repeat within 251 bytes, so data read from a
    // shifted position shows up in a comparison. pixelBytes is independent of the width and
    // height, which lets a test build files that are too short.
    for (size_t i = 0; i < pixelBytes; i++) data.push_back(static_cast<char>((i * 7 + 3) % 251));
    return data;
}

// Gives each test its own temporary folder and freshly allocated image memory, and removes both
// afterwards.
class Bmp : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kitchenview-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_TRUE(allocateImageMemory());
    }
    void TearDown() override
    {
        freeImageMemory();
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string write(const char* name, const std::string& data)
    {
        std::string path = folder + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        return path;
    }
    std::string folder;
};

// loadInChild fills this with brace lists, so the order of the fields matters.
struct ChildRun {
    int status;         // exit status, or -1 when the child did not exit normally
    std::string out;    // what it wrote on standard output
    bool waited;        // it was still running, waiting for input, before a key was sent
};

// Runs loadBMP in a child process whose input is a pipe that gets one line after a pause.
ChildRun loadInChild(const std::string& path)
{
    // out carries the child's standard output to the parent; in carries the key press from the
    // parent to the child. Index 0 is the reading end of both.
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return {-1, "pipe failed", false};
    // Text still in the stdout buffer would be copied by fork, and the child could then write it
    // into the pipe as if loadBMP had printed it.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(in[0], 0);
        close(out[0]);
        // If the child kept this writing end open, its own copy would stop it from seeing the end
        // of its input.
        close(in[1]);
        loadBMP(path.c_str(), 3);
        // 99 tells a return from loadBMP apart from its failure path, which exits with 0. _Exit
        // leaves without running the exit handlers inherited from the test program.
        std::_Exit(99);  // loadBMP returned: not a failure
    }
    // The parent must give up its copy of the writing end, or the read loop below would never meet
    // the end of the output.
    close(out[1]);
    close(in[0]);
    // Gives the child 0.2 seconds to print its message and reach the prompt, so that the check
    // below can tell waiting from having ended.
    usleep(200000);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is running. If the child has already ended,
    // this call collects it and fills status, so there must be no second wait for it.
    const bool waited = waitpid(pid, &status, WNOHANG) == 0;
    // The line is sent only to a child that is still running; writing to a pipe without a reader
    // would raise SIGPIPE in the test program.
    if (waited && write(in[1], "\n", 1) != 1) return {-1, "write failed", waited};
    close(in[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
    close(out[0]);
    // Waiting comes after the output has been read to its end, and only for a child not yet
    // collected above.
    if (waited) waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text, waited};
}

// loadBMP ends the process on any failure, so a file that should load is first tried in a
// child: it must return (status 99) without a word.
void expectLoads(const std::string& path)
{
    const ChildRun run = loadInChild(path);
    // A fatal assertion leaves only this helper, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, so they do not go on to run loadBMP in the test
    // process on a file that fails.
    ASSERT_EQ(run.status, 99) << "loadBMP did not return; it wrote " << run.out;
    ASSERT_EQ(run.out, "");
}

TEST_F(Bmp, LargestImageLoadsIntoItsSlot)
{
    // 256 x 256 pixels of 3 bytes make 196608 bytes, the largest size expected to pass; the
    // 257-wide file in the failure test is one column over it.
    const std::string data = bmpFile(256, 256, 256 * 256 * 3);
    const std::string path = write("big.bmp", data);
    ASSERT_NO_FATAL_FAILURE(expectLoads(path));
    EXPECT_EQ(loadBMP(path.c_str(), 4), 1);
    EXPECT_EQ(abwide[4], 256);
    EXPECT_EQ(abhigh[4], 256);
    // The pixels are expected exactly as they lie in the file, with no change of colour order or
    // rows.
    EXPECT_EQ(std::memcmp(myTile[4], data.data() + 54, 256 * 256 * 3), 0);
    // Slots lie one after another in a single block, so slot 4 starts four slot lengths in.
    EXPECT_EQ(myTile[4], mem + 4 * imageSlotBytes);
}

TEST_F(Bmp, PixelsAreReadFromByte54WhateverTheHeaderSays)
{
    // The header names offset 58, yet the 12 bytes of the 4 x 1 image must come from byte 54. The
    // first is then 3; a reader that followed the header would give 31. The 16 bytes written leave
    // 12 after offset 58 as well, so such a reader would not merely run short.
    const std::string data = bmpFile(4, 1, 16, 58);
    const std::string path = write("offset.bmp", data);
    ASSERT_NO_FATAL_FAILURE(expectLoads(path));
    EXPECT_EQ(loadBMP(path.c_str(), 0), 1);
    EXPECT_EQ(std::memcmp(myTile[0], data.data() + 54, 12), 0);
}

TEST_F(Bmp, FailuresPrintTheirMessageWaitForAKeyAndExitZero)
{
    // message is a printf format whose %s takes the path. The stub keeps 20 of the 54 header
    // bytes, the short file has 767 of its 768 pixel bytes, and a null name means that no file is
    // written.
    const struct {
        const char* name;
        std::string data;
        const char* message;
    } cases[] = {
        {"wide.bmp", bmpFile(257, 256, 257 * 256 * 3), "\n %s file too many pixels\n\n"},
        {"stub.bmp", bmpFile(16, 16, 0).substr(0, 20), "\n Error reading %s file headers \n\n"},
        {"short.bmp", bmpFile(16, 16, 16 * 16 * 3 - 1), "\n Error reading %s file\n\n"},
        {nullptr, "", "\n Cannot open %s file \n\n"},
    };
    for (const auto& c : cases) {
        const std::string path = c.name ? write(c.name, c.data) : folder + "/missing.bmp";
        SCOPED_TRACE(path);
        const ChildRun run = loadInChild(path);
        char expected[512];
        std::snprintf(expected, sizeof expected, c.message, path.c_str());
        // The whole output is compared, so anything printed besides the message and the prompt
        // fails too. The parent sends the Enter that lets the child finish.
        EXPECT_EQ(run.out, std::string(expected) + " Press Enter\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.waited) << "ended before a key was pressed";
    }
}

TEST(Carve, PaletteTileRepeatedTwiceEachWay)
{
    ASSERT_TRUE(allocateImageMemory());
    buildCarve();
    const unsigned char* rgba = myTile[carveSlot];
    auto pixel = [&](int row, int col) {
        // Four bytes a pixel, 64 pixels a row: row 25, column 0 starts at byte 6400.
        const unsigned char* p = rgba + 4 * (row * 64 + col);
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{125, 91, 32, 255}));   // brown
    EXPECT_EQ(pixel(0, 25), (std::vector<int>{125, 125, 0, 255}));  // olive
    EXPECT_EQ(pixel(25, 0), (std::vector<int>{0, 0, 0, 255}));      // groove
    EXPECT_EQ(pixel(30, 0), (std::vector<int>{255, 255, 0, 255}));  // yellow
    // 63 - 32 = 31 in both directions, so the last pixel repeats the last one of the 32 x 32 tile.
    EXPECT_EQ(pixel(63, 63), pixel(31, 31));
    for (int r = 0; r < 32; r++) {
        for (int c = 0; c < 32; c++) {
            // carve holds palette numbers from 0 to 4 and, like the image, has 64 entries to a
            // row, even though only the first 32 are looked at here.
            ASSERT_LT(carve[r * 64 + c], 5);
            ASSERT_EQ(pixel(r, c)[3], 255);
            ASSERT_EQ(pixel(r + 32, c), pixel(r, c));
            ASSERT_EQ(pixel(r, c + 32), pixel(r, c));
            ASSERT_EQ(pixel(r + 32, c + 32), pixel(r, c));
        }
    }
    freeImageMemory();
}

// ---- Sphere mesh -----------------------------------------------------------------------

TEST(SphereMesh, DefaultCountsAndStrips)
{
    objectNumMajor = 24;
    objectNumMinor = 32;
    buildSphereMesh();
    // 24 and 32 divisions need 25 x 33 = 825 vertices, because both edges are stored. A strip
    // takes two vertices for each of the 33 positions, which makes 66.
    EXPECT_EQ(sphereMesh.vertexCount(), 825);
    EXPECT_EQ(sphereMesh.stripLength(), 66);
    EXPECT_EQ(sphereStrips(), 24);
    // halfObject changes only how many strips are reported, 12 in place of 24; the mesh is not
    // built again for it.
    halfObject = 1;
    EXPECT_EQ(sphereStrips(), 12);
    halfObject = 0;

    const unsigned int* index = sphereMesh.indices;
    // Vertex (major, minor) has number major * 33 + minor. Strip k alternates between major k + 1
    // and major k, so strip 0 starts 33, 0, 34 and ends at 32.
    EXPECT_EQ(index[0], 33u);  // vertex (1, 0), then (0, 0)
    EXPECT_EQ(index[1], 0u);
    EXPECT_EQ(index[2], 34u);
    EXPECT_EQ(index[65], 32u);
    // The last strip starts at vertex (24, 0) = 792 and ends at (23, 32) = 791.
    EXPECT_EQ(index[23 * 66], 24u * 33);
    EXPECT_EQ(index[23 * 66 + 65], 23u * 33 + 32);
    for (int k = 0; k < 24 * 66; k++) ASSERT_LT(index[k], 825u);

    // vertex (6, 16): a quarter turn round, at the equator
    const float* v = sphereMesh.vertices + 8 * (6 * 33 + 16);
    // A vertex is eight floats. The first two are -6/24 and 16/32; the last three are the
    // position, here 3.5 from the centre; the middle three are the position divided by 2.5, so 3.5
    // / 2.5 = 1.4.
    EXPECT_FLOAT_EQ(v[0], -0.25f);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    // Sines and cosines of a rounded pi need not give an exact zero, so the zeros get an absolute
    // tolerance.
    EXPECT_NEAR(v[2], 0, 1e-6);
    EXPECT_FLOAT_EQ(v[3], 1.4f);
    EXPECT_NEAR(v[4], 0, 1e-6);
    EXPECT_NEAR(v[5], 0, 1e-6);
    EXPECT_FLOAT_EQ(v[6], 3.5f);
    EXPECT_NEAR(v[7], 0, 1e-6);
    const float* pole = sphereMesh.vertices;  // vertex (0, 0)
    EXPECT_FLOAT_EQ(pole[7], 2.5f);
    EXPECT_FLOAT_EQ(pole[4], 1.0f);
}

TEST(SphereMesh, RebuiltOnlyWhenTheCountsChange)
{
    objectNumMajor = 24;
    objectNumMinor = 32;
    buildSphereMesh();
    const float* first = sphereMesh.vertices;
    buildSphereMesh();
    // The same address after a second call shows that the mesh was kept. The pointer is compared
    // only before the counts change.
    EXPECT_EQ(sphereMesh.vertices, first);
    objectNumMinor = 16;
    buildSphereMesh();
    EXPECT_EQ(sphereMesh.vertexCount(), 25 * 17);
    EXPECT_EQ(sphereMesh.stripLength(), 34);
    // Going back to 32 checks that a change in either direction rebuilds, and leaves the default
    // counts for other tests.
    objectNumMinor = 32;
    buildSphereMesh();
    EXPECT_EQ(sphereMesh.vertexCount(), 825);
}

// ---- Tiles -----------------------------------------------------------------------------

struct RunCase {
    const char* what;
    int bits;
    // The same value is put into both alignment globals of the direction tested, so the row need
    // not say which one is read.
    float amount;       // frontLAlign or bakRAlign
    float length, size;
    int count;
    // Sizes of the end tiles as fractions of a whole tile. The tiles between them count as 1.
    float first, last;
    float newFL, newBR; // -1: left as they were
};

TEST(Tiles, AlongTheSurface)
{
    // Centred: 144 / 7.87 is 18.30 tiles, so 17 whole ones are laid and the rest is halved,
    // (18.297 - 17) / 2 = 0.6487 at both ends. Front/left with 0.3: 20 / 7.87 = 2.5413, and after
    // the 0.3 and two whole tiles 0.2413 is left for the other end.
    const RunCase cases[] = {
        {"centred 144 wall of 7.87 tiles", 0, 0, 144, 7.87f, 19, 0.6487f, 0.6487f, 0.6487f, 0.6487f},
        {"centred exact multiple", 0, 0, 144, 12, 12, 1, 1, 1, 1},
        {"centred shorter than a tile", 0, 0, 5, 7.87f, 2, 0.3177f, 0.3177f, 0.3177f, 0.3177f},
        {"front/left, piece at the start", alignFrontL, 0.3f, 20, 7.87f, 4, 0.2413f, 0.3f, 0.3f, 0.2413f},
        {"front/left, whole tiles", alignFrontL, 1, 36, 12, 3, 1, 1, 1, 1},
        {"front/left, one short tile", alignFrontL, 0.5f, 3, 12, 1, 0.25f, 0.25f, 0.5f, 0.25f},
        {"back/right, piece at the end", alignBakR, 0.3f, 20, 7.87f, 4, 0.3f, 0.2413f, 0.2413f, 0.3f},
        {"back/right, whole tiles", alignBakR, 1, 36, 12, 3, 1, 1, 1, 1},
        {"back/right, one short tile", alignBakR, 0.5f, 3, 12, 1, 0.25f, 0.25f, 0.25f, 0.5f},
        {"other bits: whole tiles only", alignUp, 0, 20, 7.87f, 2, 1, 1, -1, -1},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        frontLAlign = bakRAlign = c.amount;
        // 7 cannot be a fraction of a tile, so it shows whether planAlong wrote these globals. A
        // -1 in the table means the 7 must still be there.
        newFL = newBR = 7;
        const TileRun run = planAlong(c.bits, c.length, c.size);
        EXPECT_EQ(run.count, c.count);
        EXPECT_NEAR(run.first, c.first, 1e-4);
        EXPECT_NEAR(run.last, c.last, 1e-4);
        EXPECT_NEAR(newFL, c.newFL < 0 ? 7 : c.newFL, 1e-4);
        EXPECT_NEAR(newBR, c.newBR < 0 ? 7 : c.newBR, 1e-4);
        // Without a matching alignment bit only whole tiles are laid: two of 7.87 cover 15.74 of
        // the 20, so the sum would not match.
        if (c.bits != alignUp) {  // the tiles cover the length exactly
            float covered = 0;
            for (int k = 0; k < run.count; k++) covered += run.size(k) * c.size;
            EXPECT_NEAR(covered, c.length, 1e-3);
        }
    }
}

TEST(Tiles, RowsAcrossTheSurface)
{
    // 18.5 / 7.87 = 2.3507 rows. Centred gives one whole row and (2.3507 - 1) / 2 = 0.6753 twice;
    // down by half a row gives 0.5, one whole row and 0.8507. The last two columns are not used in
    // this test.
    const RunCase cases[] = {
        {"centred", 0, 0, 18.5f, 7.87f, 3, 0.6753f, 0.6753f, 0, 0},
        {"centred exact", 0, 0, 2.5f, 2.5f, 1, 1, 1, 0, 0},
        {"up: whole rows from the bottom", alignUp, 1, 18.5f, 7.87f, 3, 0.3507f, 1, 0, 0},
        {"up: a short area is one row", alignUp, 1, 2.5f, 7.87f, 1, 0.3177f, 0.3177f, 0, 0},
        {"down: whole rows from the top", alignDown, 1, 18.5f, 7.87f, 3, 1, 0.3507f, 0, 0},
        {"down: a short area is one row", alignDown, 1, 2.5f, 7.87f, 1, 0.3177f, 0.3177f, 0, 0},
        {"down by half a row", alignDown, 0.5f, 18.5f, 7.87f, 3, 0.5f, 0.8507f, 0, 0},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        upAlign = downAlign = c.amount;
        const TileRun rows = planRows(c.bits, c.length, c.size);
        EXPECT_EQ(rows.count, c.count);
        EXPECT_NEAR(rows.first, c.first, 1e-4);
        EXPECT_NEAR(rows.last, c.last, 1e-4);
        float covered = 0;
        for (int k = 0; k < rows.count; k++) covered += rows.size(k) * c.size;
        EXPECT_NEAR(covered, c.length, 1e-3);
    }
    EXPECT_EQ(planRows(alignFrontL, 18.5f, 7.87f).count, 2);  // other bits: whole rows
}

TEST(Tiles, TextureCoordinatesOfEndTilesAndRows)
{
    const TileRun run = {19, 0.65f, 0.65f};
    float n, f;
    // With the flag true the first tile runs from 1 - 0.65 = 0.35 to 1 and the last from 0 to
    // 0.65, so a cut tile loses its outer part and the joints keep whole texture edges. With false
    // both ends are mirrored, s becoming 1 - s.
    tileS(run, 0, true, n, f);
    EXPECT_FLOAT_EQ(n, 0.35f);
    EXPECT_FLOAT_EQ(f, 1);
    tileS(run, 0, false, n, f);
    EXPECT_FLOAT_EQ(n, 0.65f);
    EXPECT_FLOAT_EQ(f, 0);
    tileS(run, 18, true, n, f);
    EXPECT_FLOAT_EQ(n, 0);
    EXPECT_FLOAT_EQ(f, 0.65f);
    tileS(run, 18, false, n, f);
    EXPECT_FLOAT_EQ(n, 1);
    EXPECT_FLOAT_EQ(f, 0.35f);
    tileS(run, 7, true, n, f);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(f, 1);
    tileS(run, 7, false, n, f);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(f, 0);
    // A single tile is both first and last. Treated as a last tile it would run from 1 to 0.75
    // instead.
    tileS(TileRun{1, 0.25f, 0.25f}, 0, false, n, f);  // a single tile is drawn as a first tile
    EXPECT_FLOAT_EQ(n, 0.25f);
    EXPECT_FLOAT_EQ(f, 0);

    const TileRun rows = {3, 0.35f, 0.4f};
    float b, t;
    // Rows are cut differently from tiles: the first row keeps the start of the texture, 0 to
    // 0.35, and the last keeps its end, 1 - 0.4 = 0.6 to 1.
    rowT(rows, 0, b, t);
    EXPECT_FLOAT_EQ(b, 0);
    EXPECT_FLOAT_EQ(t, 0.35f);
    rowT(rows, 1, b, t);
    EXPECT_FLOAT_EQ(b, 0);
    EXPECT_FLOAT_EQ(t, 1);
    rowT(rows, 2, b, t);
    EXPECT_FLOAT_EQ(b, 0.6f);
    EXPECT_FLOAT_EQ(t, 1);
}

// ---- Turning the kitchen ---------------------------------------------------------------

TEST(Turn, NearestWallAndWrapping)
{
    degree = 1;
    leftRight = 0;
    // The side follows from the angle after the step: 44.5 is still short of 45, but 44.5 + 1.1 =
    // 45.6 already counts as left. The other rows step over 135, 225 and 315 in the same way.
    const struct {
        float before, after;
        int side;
    } cases[] = {
        {0, 1.1f, cFront},        {40, 41.1f, cFront},      {44.5f, 45.6f, cLeft},
        {134.5f, 135.6f, cBack},  {224.5f, 225.6f, cRight}, {314.5f, 315.6f, cFront},
        {359.5f, 0, cFront},  // past 360: back to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        rotator = c.before;
        turnRoom();
        EXPECT_FLOAT_EQ(angleX, 1.1f);
        // 359.5 + 1.1 would be 360.6; the expected result is exactly 0, so the excess is dropped
        // and not carried over.
        EXPECT_NEAR(rotator, c.after, 1e-4);
        EXPECT_NEAR(rotate2, c.after, 1e-4);
        EXPECT_EQ(viewSide, c.side);
    }

    // turning backwards with the left arrow: rotate2 counts on from 360
    leftRight = -3.1f;
    // The step is 1 - 3.1 = -2.1. rotator itself goes negative, while rotate2 becomes 360 - 42.1 =
    // 317.9, which lies past 315 and so is front.
    rotator = -40;
    turnRoom();
    EXPECT_FLOAT_EQ(angleX, -2.1f);
    EXPECT_NEAR(rotator, -42.1f, 1e-4);
    EXPECT_NEAR(rotate2, 317.9f, 1e-4);
    EXPECT_EQ(viewSide, cFront);
    // -359 - 2.1 passes -360, and both angles start again at 0, as in the forward direction.
    rotator = -359;
    turnRoom();
    EXPECT_EQ(rotator, 0);
    EXPECT_EQ(rotate2, 0);

    // within 0.1 of standing still: it stands still
    leftRight = -0.95f;
    // 1 - 0.95 = 0.05 is under the limit of 0.1, so the step is taken as 0 and rotator keeps its
    // 100.
    rotator = 100;
    turnRoom();
    EXPECT_EQ(angleX, 0);
    EXPECT_FLOAT_EQ(rotator, 100);
    leftRight = 0;
    rotator = rotate2 = 0;
}

TEST(Motion, CamerasStayWithinTheirRanges)
{
    degree = 5;  // the largest step
    // The distances may pass the ends of their ranges by one step before they turn back, so the
    // limits below are widened by that step: 1.25, about 1.43, about 1.11 and 1.
    const double step1 = 0.25 * 5, step2 = 5 / 3.5, step3 = 5 / 4.5, step4 = 1.0;
    bool reachedEnds[2] = {false, false};
    float lastTotal = sphere1.total;
    for (int frame = 0; frame < 2000; frame++) {
        sceneMotion();
        ASSERT_GE(eyeZ, 0.001);
        ASSERT_LE(eyeZ, eyeMoZ);
        // Exact comparison works only if eyeZ is set to its end value on arrival, not left
        // wherever the last step put it.
        reachedEnds[0] |= eyeZ == eyeMoZ;
        reachedEnds[1] |= eyeZ == 0.001;
        ASSERT_GE(eMod1, 10 - step1);
        ASSERT_LE(eMod1, 18 + step1);
        ASSERT_GE(eMod2, 11 - step2);
        ASSERT_LE(eMod2, 17 + step2);
        ASSERT_GE(eMod3, 12 - step3);
        ASSERT_LE(eMod3, 19 + step3);
        ASSERT_GE(eMod4, 10 - step4);
        ASSERT_LE(eMod4, 14 + step4);
        ASSERT_GT(sphere1.total, lastTotal);  // the angles grow without a wrap
        lastTotal = sphere1.total;
    }
    // Shows that 2000 frames were enough to reach both ends; otherwise the range checks could pass
    // with the camera hardly moving.
    EXPECT_TRUE(reachedEnds[0] && reachedEnds[1]);
    degree = 1;
}

}  // namespace
