// Unit tests of the timed file stages on a scripted clock: the random-access row's count of
// accesses and the small-file table's write and read figures, each from its own timing.
#include "filetests.h"

#include <gtest/gtest.h>

#include "cpuidh.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// ---- The frame, with a clock that reads from a script -----------------------------------

// Each end_time sets secs to the next scripted reading; past the script's end it reads 1000 s.
static std::vector<double> clockScript;
static size_t nextReading;
static int startCount;
static int endCount;

double secs;
char timeday[30];
void start_time() { startCount++; }
void end_time()
{
    endCount++;
    secs = nextReading < clockScript.size() ? clockScript[nextReading++] : 1000.0;
}
int getDetails() { return 0; }
void local_time() {}
void echoDetails(const char*, const char*) {}
bool askAdditional(FILE*, const char*, const char*, const char*, FILE*) { return false; }
void reportDetails(FILE*, const DetailsLayout&) {}

namespace {

// A scratch folder as the F directory, the data names made in it, plain buffered transfers
// and a results file of its own; the console is captured.
class ScriptedClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "filetests-clock-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        std::snprintf(filePath, sizeof filePath, "%s/", folder.c_str());
        nameDataFiles();
        outfile = std::tmpfile();
        ASSERT_NE(outfile, nullptr);
        ASSERT_EQ(posix_memalign(reinterpret_cast<void**>(&dataIn), 4096, dataSize), 0);
        ASSERT_EQ(posix_memalign(reinterpret_cast<void**>(&dataOut), 4096, dataSize), 0);
        std::memset(dataOut, 0x5a, dataSize);
        largeFile = 0;  // only the stages read the clock, as in the small-file test
        useCache = 1;
        directIO = false;
        nextReading = 0;
        startCount = endCount = 0;
        testing::internal::CaptureStdout();
        capturing = true;
    }
    void TearDown() override
    {
        takeConsole();
        std::fclose(outfile);
        outfile = nullptr;
        std::free(dataIn);
        std::free(dataOut);
        dataIn = dataOut = nullptr;
        filePath[0] = '\0';
        std::string command = "rm -rf " + folder;
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // What the console showed so far; the capture ends.
    std::string takeConsole()
    {
        if (capturing) console = testing::internal::GetCapturedStdout();
        capturing = false;
        return console;
    }
    std::string reported() const
    {
        std::string text;
        std::rewind(outfile);
        int c;
        while ((c = std::fgetc(outfile)) != EOF) text += static_cast<char>(c);
        return text;
    }
    // Names left in the folder.
    int leftInFolder() const
    {
        int names = 0;
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) return -1;
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names++;
        closedir(dir);
        return names;
    }

    std::string folder;
    std::string console;
    bool capturing = true;
};

// ---- Random access ------------------------------------------------------------------------

TEST_F(ScriptedClock, RandomAccessCountsEveryAccessOfEachBatch)
{
    // a 4 MB file, read and written 1 KB at a time inside its first 4 MB
    std::snprintf(testFile, sizeof testFile, "%s/zzztestz7rand", folder.c_str());
    handle = open(testFile, O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ftruncate(handle, 4 * 1048576), 0);
    blockSize = 1024;
    randBlocks = 16384;

    struct Case {
        std::vector<double> readings;  // secs after each batch of 25
        bool writing;
        const char* printed;
    };
    const Case cases[] = {
        {{0.25, 0.5, 0.75, 1.0}, false, "   10.000"},  // 100 accesses in 1000 ms
        {{0.25, 0.5, 0.75, 1.0}, true, "    10.00"},
        {{1.25}, false, "   50.000"},                  // one batch of 25 in 1250 ms
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.002}, true, "     4.01"},  // 250 in 1002
    };
    std::string expected;
    for (const Case& c : cases) {
        clockScript = c.readings;
        nextReading = 0;
        randomRegion(4, c.writing);
        EXPECT_EQ(nextReading, c.readings.size()) << "the run went on until a second had passed";
        expected += c.printed;
    }
    close(handle);
    handle = -1;
    std::remove(testFile);
    EXPECT_EQ(startCount, 4) << "one start per value";
    EXPECT_EQ(reported(), expected);
    EXPECT_EQ(takeConsole(), expected);
}

// ---- Small files --------------------------------------------------------------------------

TEST_F(ScriptedClock, SmallFileFiguresComeFromTheirOwnStages)
{
    // write, read and delete seconds of 4, 8 and 16 KB, in the order the stages are timed
    clockScript = {0.2, 0.4, 0.05, 0.3, 0.5, 0.125, 0.6, 0.8, 0.1};
    SmallFileTimes times{};
    for (int s = 0; s < 3; s++) smallFileSize(s, times);
    EXPECT_EQ(startCount, 9);
    EXPECT_EQ(endCount, 9);
    EXPECT_EQ(leftInFolder(), 0) << "every small file removed";

    const double write[3] = {0.2, 0.3, 0.6}, read[3] = {0.4, 0.5, 0.8},
                 remove[3] = {0.05, 0.125, 0.1};
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(times.write[s], write[s]) << s;
        EXPECT_EQ(times.read[s], read[s]) << s;
        EXPECT_EQ(times.remove[s], remove[s]) << s;
    }
    char rows[200];
    smallFileRows(times, rows, sizeof rows);
    // MB/sec: 200 files of 4 KB are 0.8192 MB, of 8 KB 1.6384, of 16 KB 3.2768; written in
    // 0.2, 0.3, 0.6 s: 4.096, 5.461, 5.461; read in 0.4, 0.5, 0.8 s: 2.048, 3.2768, 4.096.
    // ms/file: the seconds x 1000 / 200; delete: the longest, 0.125 s.
    EXPECT_EQ(reported(), "     4.10     5.46     5.46");
    EXPECT_EQ(takeConsole(), "     4.10     5.46     5.46");
    EXPECT_STREQ(rows, "     2.05     3.28     4.10\n"
                       " ms/file     1.00     1.50     3.00     2.00     2.50     4.00    0.125\n");
}

}  // namespace
