// Unit tests of the thermwatch rules: the argument positions and values, the numbers read
// from the work files, the MHz conversion and the check for an ended sample line.
#include "thermwatch_readings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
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
        EXPECT_EQ(readNumber(file.name()), expected) << "file holding '" << content << "'";
    }
    EXPECT_EQ(readNumber("/nonexistent-dir/thisSpd.txt"), 0);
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
