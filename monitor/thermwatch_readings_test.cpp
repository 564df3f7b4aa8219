// Unit tests of the thermwatch rules: the argument positions and values, the numbers read
// from the work files, the MHz conversion, the check for an ended sample line and the folders
// a work folder may be made in.
#include "thermwatch_readings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ArgumentCase {
    std::vector<std::string> args;
    int passes;
    int seconds;
};

TEST(ReadArguments, PairsAtPositionsOneAndThreeOnly)
{
    const ArgumentCase cases[] = {
        {{}, 10, 1},
        {{"P", "3"}, 3, 1},
        {{"P", "30", "S", "5"}, 30, 5},
        {{"s", "2"}, 10, 2},
        {{"p", "4", "s", "6"}, 4, 6},
        {{"Pass", "7"}, 7, 1},                // only the first letter counts
        {{"S", "0"}, 10, 1},                  // 0 and below leave the setting
        {{"S", "-2"}, 10, 1},
        {{"P", "0", "S", "-1"}, 10, 1},
        {{"5", "P", "2"}, 10, 1},             // a pair at position 2 is not read
        {{"x", "S", "3", "P", "4"}, 10, 1},   // position 3 holds "3"; position 5 is not read
        {{"P", "3", "S", "4", "P", "9"}, 3, 4},
        {{"P"}, 10, 1},                       // no value
        {{"P", "2", "S"}, 2, 1},
        {{"X", "3", "S", "4"}, 10, 4},        // another letter
        {{"", "3", "P", "2"}, 2, 1},          // an empty argument
        {{"P", "abc"}, 10, 1},                // not a number
        {{"P", "12abc"}, 12, 1},              // the number at the start
        {{"P", "+4"}, 4, 1},
        {{"P", "99999999999"}, 10, 1},        // does not fit an int
        {{"S", "P", "2"}, 10, 1},
    };
    for (const ArgumentCase& c : cases) {
        std::vector<char*> argv{const_cast<char*>("thermwatch")};
        std::string shown;
        for (const std::string& a : c.args) {
            argv.push_back(const_cast<char*>(a.c_str()));
            shown += " '" + a + "'";
        }
        int passes = 10, seconds = 1;
        readArguments(static_cast<int>(argv.size()), argv.data(), passes, seconds);
        EXPECT_EQ(passes, c.passes) << "arguments" << shown;
        EXPECT_EQ(seconds, c.seconds) << "arguments" << shown;
    }
}

// A work file in a scratch folder, removed at the end of the test.
class WorkFile {
public:
    explicit WorkFile(const std::string& content)
    {
        char name[] = "/tmp/thermwatch-test-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
            close(fd);
        }
    }
    ~WorkFile() { unlink(path.c_str()); }
    const char* name() const { return path.c_str(); }

private:
    std::string path;
};

TEST(ReadNumber, FirstIntegerOrZero)
{
    const std::pair<std::string, long long> cases[] = {
        {"700000\n", 700000},
        {"700000000\n999\n", 700000000},
        {"2400033792\n", 2400033792LL},  // more than an int holds
        {"  \n 1200000", 1200000},
        {"", 0},
        {"\n", 0},
        {"frequency(48)=700000000\n", 0},
        {"99999999999999999999999\n", LLONG_MAX},
    };
    for (const auto& [content, expected] : cases) {
        WorkFile file(content);
        EXPECT_EQ(readNumber(AT_FDCWD, file.name()), expected) << "file holding '" << content << "'";
    }
    EXPECT_EQ(readNumber(AT_FDCWD, "/nonexistent-dir/thisSpd.txt"), 0);
}

// A work file is read by its name in the folder's descriptor: what the folder's path names
// later does not matter, and a link at the name is not followed.
TEST(ReadNumber, ByNameInTheFolderOpen)
{
    char folder[] = "/tmp/thermwatch-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = folder;
    int fd = open(folder, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    FILE* file = std::fopen((path + "/thisSpd.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("600000\n", file);
    std::fclose(file);
    ASSERT_EQ(symlink("thisSpd.txt", (path + "/MH2.txt").c_str()), 0);
    ASSERT_EQ(rename(folder, (path + ".moved").c_str()), 0);
    ASSERT_EQ(mkdir(folder, 0700), 0);  // another folder at the path, holding another reading
    file = std::fopen((path + "/thisSpd.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("900000\n", file);
    std::fclose(file);

    EXPECT_EQ(readNumber(fd, "thisSpd.txt"), 600000) << "the file of the folder open";
    EXPECT_EQ(readNumber(fd, "MH2.txt"), 0) << "a link at the name";
    EXPECT_EQ(readNumber(fd, "MH.txt"), 0) << "a missing file";
    close(fd);
    std::string command = "rm -rf " + path + " " + path + ".moved";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A folder is private to its owners when nobody but the run's user or root can rename what
// is in it: the sticky bit keeps others to their own names, and another user's folder is
// theirs to change whatever its mode.
TEST(FolderAccess, OthersMayRenameWhereWritableWithoutTheStickyBit)
{
    const uid_t user = 1000, other = 1001, root = 0;
    const struct {
        mode_t mode;
        uid_t owner;
        uid_t runBy;
        FolderAccess access;
    } cases[] = {
        {0700, user, user, FolderAccess::privateToOwners},
        {0755, user, user, FolderAccess::privateToOwners},
        {01777, root, user, FolderAccess::privateToOwners},  // /tmp
        {01777, user, user, FolderAccess::privateToOwners},
        {01770, user, user, FolderAccess::privateToOwners},
        {0777, user, user, FolderAccess::renamableByOthers},
        {0770, user, user, FolderAccess::renamableByOthers},
        {0702, user, user, FolderAccess::renamableByOthers},
        {0777, root, user, FolderAccess::renamableByOthers},
        {0777, root, root, FolderAccess::renamableByOthers},
        {0755, root, user, FolderAccess::privateToOwners},
        {0700, other, user, FolderAccess::ownedByAnother},
        {01777, other, user, FolderAccess::ownedByAnother},
        {0777, other, user, FolderAccess::ownedByAnother},
        {0755, user, root, FolderAccess::ownedByAnother},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folderAccess(c.mode | S_IFDIR, c.owner, c.runBy), c.access)
            << "mode " << std::oct << c.mode << std::dec << ", owner " << c.owner << ", run by "
            << c.runBy;
    }
}

TEST(ClockMHz, TruncatesAndStaysWithinInt)
{
    EXPECT_EQ(clockMHz(700000, 1000), 700);
    EXPECT_EQ(clockMHz(999999, 1000), 999);
    EXPECT_EQ(clockMHz(700000000, 1000000), 700);
    EXPECT_EQ(clockMHz(2400033792LL, 1000000), 2400);
    EXPECT_EQ(clockMHz(0, 1000), 0);
    EXPECT_EQ(clockMHz(LLONG_MAX, 1000), INT_MAX);
}

TEST(EndsWithNewline, LastByteOfTheFile)
{
    char name[] = "/tmp/thermwatch-test-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE* file = std::fopen(name, "a+");
    ASSERT_NE(file, nullptr);
    std::fputs("    0.0      700 scaling MHz,    700 ARM MHz, ", file);
    std::fflush(file);
    EXPECT_FALSE(endsWithNewline(file));

    // another writer appends the end of the line, as the shell does
    FILE* other = std::fopen(name, "a");
    ASSERT_NE(other, nullptr);
    std::fputs("temp=47.2'C\n", other);
    std::fclose(other);
    EXPECT_TRUE(endsWithNewline(file));

    // the stream still appends after the check
    std::fputs("next\n", file);
    std::fclose(file);
    file = std::fopen(name, "r");
    char text[200] = {};
    size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, got),
              "    0.0      700 scaling MHz,    700 ARM MHz, temp=47.2'C\nnext\n");
    unlink(name);
}

}  // namespace
