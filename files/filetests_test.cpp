// Unit tests of the shared file tests: the option rules and name limits, the free-space
// decision, the random block index, the data file routines on real files, names taken in
// the data folder and the folder lock.
#include "filetests.h"

#include <gtest/gtest.h>

#include "cpuidh.h"
#include "resultsfile.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- Options ----------------------------------------------------------------------------

struct OptionCase {
    std::vector<std::string> args;  // after the program name
    const char* path;               // filePath afterwards
    int megabytes;                  // fileMB afterwards
};

void resetOptions()
{
    filePath[0] = '\0';
    fileMB = 8;
}

int readArgs(const std::vector<std::string>& args, int extraNameLength = 0)
{
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    static char name[] = "program";
    argv.push_back(name);
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    return readOptions(static_cast<int>(argv.size()) - 1, argv.data(), extraNameLength);
}

TEST(ReadOptions, PairsAtPositionsOneAndThree)
{
    const OptionCase cases[] = {
        {{}, "", 8},
        {{"F", "dir"}, "dir/", 8},
        {{"f", "/mnt/share", "m", "32"}, "/mnt/share/", 32},
        {{"M", "4", "F", "d"}, "d/", 4},
        {{"Megabytes", "16", "Folder", "x"}, "x/", 16},  // only the first letter counts
        {{"M", "0"}, "", 8},
        {{"M", "-3"}, "", 8},
        {{"M", "abc"}, "", 8},
        {{"M", "12x"}, "", 12},                          // the leading number is taken
        {{"M", "99999999999"}, "", INT_MAX / 2},         // doubling stays within int
        {{"X", "1", "M", "5"}, "", 5},                   // the second pair counts alone
        {{"F"}, "", 8},                                  // an option without its value
        {{"M", "5", "F"}, "", 5},
        {{"F", "two words"}, "two/", 8},                 // the first word only
        {{"F", "  lead"}, "lead/", 8},
        {{"F", ""}, "", 8},                              // no word: ignored, never "/"
        {{"F", "a", "F", "b"}, "b/", 8},
        {{"a", "b", "c", "d", "F", "x", "M", "2"}, "", 8},  // positions 5 on are not read
    };
    for (const OptionCase& c : cases) {
        resetOptions();
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(readArgs(c.args), 0) << shown;
        EXPECT_STREQ(filePath, c.path) << shown;
        EXPECT_EQ(fileMB, c.megabytes) << shown;
    }
}

// Every name made from the longest accepted directory fits the name buffer untruncated;
// one more character is refused with its length, and nothing of it is kept.
TEST(ReadOptions, DirectoryLengthLimit)
{
    const char* names[] = {"zzztestz0", "zzztestz7rand", "zzztestz71199", "sharepacer.txt"};
    for (int extra : {0, 14}) {
        int longest = longestDirectory(extra);
        std::string dir(longest, 'd');
        resetOptions();
        ASSERT_EQ(readArgs({"F", dir}, extra), 0) << "extra " << extra;
        ASSERT_EQ(std::strlen(filePath), static_cast<size_t>(longest) + 1);
        for (const char* name : names) {
            if (std::strlen(name) > static_cast<size_t>(longestDataName) && extra == 0) continue;
            int made = std::snprintf(testFile, sizeof testFile, "%s%s", filePath, name);
            EXPECT_LT(made, pathBytes) << name << " after " << longest << " characters";
        }

        resetOptions();
        EXPECT_EQ(readArgs({"M", "4", "F", dir + "d"}, extra), longest + 1);
        EXPECT_STREQ(filePath, "");
        EXPECT_EQ(readArgs({"F", std::string(5000, 'e')}, extra), 5000);
        EXPECT_STREQ(filePath, "");
    }
    EXPECT_EQ(longestDirectory(0), 4081);
    EXPECT_EQ(longestDirectory(14), 4080);
}

// ---- Free space and random positions ----------------------------------------------------

TEST(FreeSpace, MegabytesAndThreshold)
{
    FreeSpace space = freeSpaceOf(4096, 256000, 64000);
    EXPECT_EQ(space.totalMB, 1000);
    EXPECT_EQ(space.freeMB, 250);
    EXPECT_EQ(space.usedMB, 750);

    struct {
        double freeBlocks;  // of 4 KB
        bool enough;
    } cases[] = {{15104, false}, {15359, false}, {15360, true}, {15616, true}, {0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(enoughSpace(freeSpaceOf(4096, 20000, c.freeBlocks)), c.enough)
            << c.freeBlocks << " blocks";
    // large file systems of 32-bit hosts: the sizes are not limited to 32 bits
    EXPECT_EQ(freeSpaceOf(4096, 4294967296.0 * 4, 0).totalMB, 65536.0 * 1024);
}

TEST(RandomBlock, StaysInsideTheRegion)
{
    randBlocks = 16384;
    EXPECT_EQ(randomBlock(0, 4), 0);
    EXPECT_EQ(randomBlock(2147483647, 4), 4095);
    EXPECT_EQ(randomBlock(2147483647, 16), 16383);
    EXPECT_EQ(randomBlock(1073741824, 8), 4096);
    EXPECT_EQ(randomBlock(1073741823, 8), 4095);

    std::srand(123);
    for (int region : {4, 8, 16}) {
        int lowest = INT_MAX, highest = -1;
        for (int i = 0; i < 20000; i++) {
            int k = randomBlock(std::rand(), region);
            lowest = k < lowest ? k : lowest;
            highest = k > highest ? k : highest;
        }
        EXPECT_GE(lowest, 0);
        EXPECT_LT(highest, region * 1024);
        EXPECT_GT(highest, region * 1024 * 9 / 10) << "draws spread over the region";
    }

    randBlocks = 4095;  // the guard moves an index equal to the block count back by one
    EXPECT_EQ(randomBlock(2147483647, 4), 4094);
    randBlocks = 16384;
}

// ---- Data file routines -----------------------------------------------------------------

// A scratch folder beside the test (on the build's drive), buffers aligned for direct I/O,
// a results file and a key source; all removed at the end.
class Routines : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "filetests-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        resultsPath = folder + "/results.txt";
        openResults();
        keyInput = std::fopen("/dev/null", "r");
        ASSERT_EQ(posix_memalign(reinterpret_cast<void**>(&dataIn), 4096, dataSize), 0);
        ASSERT_EQ(posix_memalign(reinterpret_cast<void**>(&dataOut), 4096, dataSize), 0);
        for (int i = 0; i < dataSize / 4; i++) {
            std::uint32_t word = static_cast<std::uint32_t>(i);
            std::memcpy(dataOut + 4 * i, &word, 4);
        }
        std::memset(dataIn, 0, dataSize);
        largeFile = 1;
        useCache = 0;
        directIO = false;
    }
    void TearDown() override
    {
        results.close();
        outfile = nullptr;
        std::fclose(keyInput);
        keyInput = nullptr;
        std::free(dataIn);
        std::free(dataOut);
        dataIn = dataOut = nullptr;
        std::string command = "rm -rf " + folder;
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // The results file of the run, as the programs open it, emptied.
    void openResults()
    {
        std::FILE* empty = std::fopen(resultsPath.c_str(), "w");
        ASSERT_NE(empty, nullptr);
        std::fclose(empty);
        ASSERT_TRUE(results.openForRun(resultsPath.c_str()));
        outfile = results.get();
    }
    void name(const char* file)
    {
        std::snprintf(testFile, sizeof testFile, "%s/%s", folder.c_str(), file);
    }
    std::string reported() const
    {
        std::string text;
        FILE* f = std::fopen(resultsPath.c_str(), "r");
        if (f == nullptr) return "(no results file)";
        int c;
        while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
        std::fclose(f);
        return text;
    }
    static long sizeOf(const char* path)
    {
        struct stat st;
        return stat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }

    std::string folder;
    std::string resultsPath;
    ResultsFile results;
};

TEST_F(Routines, WriteThenReadBack)
{
    for (bool direct : {false, true}) {
        directIO = direct;
        name("zzztestz0");
        secs = -1;
        ASSERT_EQ(writeFile(3, 8192), 1) << "direct " << direct;
        EXPECT_GE(secs, 0);
        EXPECT_EQ(sizeOf(testFile), 3 * 8192);
        ASSERT_EQ(readFile(3, 8192), 1);
        std::uint32_t word;
        std::memcpy(&word, dataIn + 4 * 2047, 4);
        EXPECT_EQ(word, 2047u) << "the counting pattern came back";
        EXPECT_NE(outfile, nullptr) << "the results file stays open";
        std::remove(testFile);  // as the tests do: a data file is made anew each time
    }
    EXPECT_EQ(reported(), "");
}

TEST_F(Routines, ShortReadIsAnError)
{
    name("zzztestz1");
    ASSERT_EQ(writeFile(1, 4096), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(readFile(2, 4096), 0);
    std::string console = testing::internal::GetCapturedStdout();
    const std::string reason = " Data file " + std::string(testFile) +
                               ": it ends before the bytes written to it\n\n";
    EXPECT_EQ(console, "\n Error reading file\n\n" + reason + " Press Enter\n");
    EXPECT_EQ(outfile, nullptr) << "the routine closes the results file";
    EXPECT_EQ(reported(), "\n Error reading file\n\n" + reason);
    EXPECT_EQ(earlyStopStatus, resultsFailureStatus);
    earlyStopStatus = 0;
}

TEST_F(Routines, OpenFailuresOfBothPrograms)
{
    struct {
        const char* console;
    } programs[] = {{"\n Cannot open data file for writing\n\n"},
                    {"\n Cannot open a data file for writing\n\n"}};
    for (const auto& p : programs) {
        cannotWriteConsole = p.console;
        openResults();
        name("missing/zzztestz0");
        const std::string reason =
            " Data file " + std::string(testFile) + ": No such file or directory\n\n";
        testing::internal::CaptureStdout();
        EXPECT_EQ(writeFile(1, 4096), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(p.console) + reason + " Press Enter\n");
        EXPECT_EQ(reported(), "\n Cannot open data file for writing\n\n" + reason);
        EXPECT_EQ(outfile, nullptr);
        EXPECT_EQ(earlyStopStatus, resultsFailureStatus);
        earlyStopStatus = 0;
    }
    openResults();
    name("zzztestz2");
    const std::string reason =
        " Data file " + std::string(testFile) + ": No such file or directory\n\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(readFile(1, 4096), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n Cannot open data file for reading\n\n" + reason + " Press Enter\n");
    EXPECT_EQ(reported(), "\n Cannot open data file for reading\n\n" + reason);
    EXPECT_EQ(earlyStopStatus, resultsFailureStatus);
    earlyStopStatus = 0;
}

// A disk that fills while a data file is written: the reason is the system's, from the write
// that the file system refused, and the run's status says the data file failed.
TEST_F(Routines, FullDiskNamesTheFileAndTheReason)
{
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = 3 * 4096 + 100;  // a file may grow to part of its fourth block
    signal(SIGXFSZ, SIG_IGN);         // a write past the limit then fails with EFBIG
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    name("zzztestz0");
    testing::internal::CaptureStdout();
    const int written = writeFile(4, 4096);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(written, 0);
    const std::string reason = " Data file " + std::string(testFile) + ": File too large\n\n";
    EXPECT_EQ(console, "\n Error writing file\n\n" + reason + " Press Enter\n");
    EXPECT_EQ(earlyStopStatus, resultsFailureStatus);
    earlyStopStatus = 0;
}

// ---- Names taken in the data folder -----------------------------------------------------

// What stands at a name, without following a link.
struct Standing {
    bool there;
    mode_t mode;
    ino_t inode;
    nlink_t links;
    uid_t owner;
    std::string content;  // a link's target or a file's bytes
};

Standing standingAt(const std::string& path)
{
    Standing s = {false, 0, 0, 0, 0, ""};
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return s;
    s = {true, st.st_mode, st.st_ino, st.st_nlink, st.st_uid, ""};
    char buffer[256];
    if (S_ISLNK(st.st_mode)) {
        ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
        if (n > 0) s.content.assign(buffer, static_cast<size_t>(n));
    } else if (S_ISREG(st.st_mode)) {
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t n;
        while (f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            s.content.append(buffer, n);
        if (f != nullptr) std::fclose(f);
    }
    return s;
}

bool sameStanding(const Standing& a, const Standing& b)
{
    return a.there == b.there && a.mode == b.mode && a.inode == b.inode && a.links == b.links &&
           a.owner == b.owner && a.content == b.content;
}

enum class Planted { link, directory, fifo, secondLink, otherUser, ownFile };

void plantAt(Planted kind, const std::string& path, const std::string& victim)
{
    switch (kind) {
    case Planted::link:  // to the victim beside it
        ASSERT_EQ(symlink(victim.substr(victim.rfind('/') + 1).c_str(), path.c_str()), 0);
        break;
    case Planted::directory:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        break;
    case Planted::fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
    case Planted::secondLink:
        ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
        break;
    case Planted::otherUser:
    case Planted::ownFile: {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("left by a run that was killed\n", f);
        std::fclose(f);
        if (kind == Planted::otherUser) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        break;
    }
    }
}

// writeFile never opens what stands at a taken name unless it is a data file left by an
// earlier run while this run holds the folder: it says what the name is taken by, leaves it
// and whatever it points to as they were, and asks for the refusal's exit status.
TEST_F(Routines, TakenNamesAreLeftAlone)
{
    const std::string victimText = "the victim: 17 b\n";
    struct {
        Planted kind;
        bool folderHeld;
        const char* takenBy;  // null: removed and made again
    } cases[] = {
        {Planted::link, true, "a symbolic link"},
        {Planted::directory, true, "a directory"},
        {Planted::fifo, true, "a special file"},
        {Planted::secondLink, true, "a file with more than one link"},
        {Planted::otherUser, true, "a file of another user"},
        {Planted::ownFile, false, "a file that another run may be using"},
        {Planted::ownFile, true, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.kind == Planted::otherUser && geteuid() != 0) continue;  // only root can chown
        for (bool direct : {false, true}) {
            std::string victim = folder + "/victim" + std::to_string(n);
            std::string taken = "zzztestz" + std::to_string(n++);
            FILE* f = std::fopen(victim.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs(victimText.c_str(), f);
            std::fclose(f);
            name(taken.c_str());
            plantAt(c.kind, testFile, victim);
            Standing before = standingAt(testFile);
            directIO = direct;
            holdsDataFolder = c.folderHeld;
            earlyStopStatus = 0;
            results.close();
            openResults();

            std::string shown = taken + (direct ? " direct" : " buffered");
            testing::internal::CaptureStdout();
            int written = writeFile(1, 4096);
            std::string console = testing::internal::GetCapturedStdout();
            if (c.takenBy == nullptr) {
                EXPECT_EQ(written, 1) << shown;
                EXPECT_EQ(console, "") << shown;
                EXPECT_EQ(sizeOf(testFile), 4096) << shown << ": made again";
                EXPECT_EQ(earlyStopStatus, 0) << shown;
            } else {
                std::string message = std::string("\n Data file name ") + testFile +
                                      " is taken by " + c.takenBy +
                                      ", which is left untouched - Exit\n\n";
                EXPECT_EQ(written, 0) << shown;
                EXPECT_EQ(console, message + " Press Enter\n") << shown;
                EXPECT_EQ(reported(), message) << shown;
                EXPECT_EQ(earlyStopStatus, 2) << shown;
                EXPECT_TRUE(sameStanding(standingAt(testFile), before)) << shown;
            }
            EXPECT_TRUE(standingAt(victim).content == victimText) << shown << ": the victim changed";
        }
    }
    holdsDataFolder = false;
    earlyStopStatus = 0;
}

// Reading never follows a link at a data file name, in either mode.
TEST_F(Routines, ReadsDoNotFollowLinks)
{
    name("target");
    ASSERT_EQ(writeFile(1, 4096), 1);
    name("zzztestz0");
    ASSERT_EQ(symlink("target", testFile), 0);
    for (bool direct : {false, true}) {
        directIO = direct;
        results.close();
        openResults();
        testing::internal::CaptureStdout();
        EXPECT_EQ(readFile(1, 4096), 0) << "direct " << direct;
        const std::string reason =
            " Data file " + std::string(testFile) + ": Too many levels of symbolic links\n\n";
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\n Cannot open data file for reading\n\n" + reason + " Press Enter\n");
        EXPECT_EQ(reported(), "\n Cannot open data file for reading\n\n" + reason);
        earlyStopStatus = 0;
    }
}

// A data file that writeFile made and that is no longer at its name when it is opened again
// (another file put there, a second name of a file someone wants overwritten, or a second name
// given to the file made) is refused with its name, status 2: nothing is read or written
// through it, and the name is left as it stands.
TEST_F(Routines, ReopeningRefusesAnotherFileAtTheName)
{
    std::snprintf(filePath, sizeof filePath, "%s/", folder.c_str());
    nameDataFiles();
    const std::string victim = folder + "/victim";
    const std::string victimText = "a file that must stay as it is\n";
    enum Swap { hardLinkToVictim, otherFileMovedThere, secondNameOfTheFileMade };
    const struct {
        const char* what;
        Swap swap;
    } cases[] = {{"a hard link to a victim", hardLinkToVictim},
                 {"another file moved to the name", otherFileMovedThere},
                 {"a second name of the file made", secondNameOfTheFileMade}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        results.close();
        openResults();
        {
            FILE* f = std::fopen(victim.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(victimText.c_str(), f);
            std::fclose(f);
        }
        nameLargeFile(1);
        ASSERT_EQ(writeFile(2, 4096), 1);
        const std::string made = testFile;
        if (c.swap == hardLinkToVictim) {
            ASSERT_EQ(unlink(made.c_str()), 0);
            ASSERT_EQ(link(victim.c_str(), made.c_str()), 0);
        } else if (c.swap == otherFileMovedThere) {
            ASSERT_EQ(rename(victim.c_str(), made.c_str()), 0);
        } else {
            ASSERT_EQ(link(made.c_str(), (folder + "/second").c_str()), 0);
        }
        struct stat before;
        ASSERT_EQ(lstat(made.c_str(), &before), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(readFile(2, 4096), 0);
        const std::string console = testing::internal::GetCapturedStdout();
        const std::string message = "\n Data file " + made +
                                    " is no longer the file this run made, which is left "
                                    "untouched - Exit\n\n";
        EXPECT_EQ(console, message + " Press Enter\n");
        EXPECT_EQ(reported(), message);
        EXPECT_EQ(earlyStopStatus, refusedStatus);
        struct stat after;
        ASSERT_EQ(lstat(made.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the name is left as it stands";
        EXPECT_EQ(after.st_size, before.st_size);
        if (c.swap != secondNameOfTheFileMade)
            EXPECT_EQ(standingAt(made).content, victimText) << "the victim's bytes";
        earlyStopStatus = 0;
        unlink(made.c_str());
        unlink(victim.c_str());
        unlink((folder + "/second").c_str());
    }
    filePath[0] = '\0';
}

// A folder lock is left behind only by a process of this host that no longer runs; a lock
// that names another host, a running process or nothing readable may be in use.
TEST(FolderLock, LeftBehindOnlyByAnEndedProcessOfThisHost)
{
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    std::string here = host;
    std::string ended = std::to_string(child);
    struct {
        std::string content;
        bool leftBehind;
    } cases[] = {
        {here + " " + ended + "\n", true},
        {here + " " + std::to_string(getpid()) + "\n", true},  // this process has not made it
        {here + " 1\n", false},                                 // a process that runs
        {"elsewhere.invalid " + ended + "\n", false},
        {here + " 0\n", false},
        {here + " -1\n", false},
        {here + " x\n", false},
        {here + "\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lockLeftBehind(c.content.c_str()), c.leftBehind) << c.content;
    }
}

}  // namespace
