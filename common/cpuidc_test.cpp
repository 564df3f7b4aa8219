// Unit tests of the frame: the system description blocks, the timer on this build's time
// source, the date text and the shared run steps.
#include "cpuidh.h"
#include "elapsed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// A scratch file removed at the end of the test.
class TempFile {
public:
    // The X's are overwritten in place by mkstemp, so the template is a writable array and path is
    // copied only after the call. With empty content nothing is written, which leaves an existing
    // file of zero bytes.
    explicit TempFile(const std::string& content)
    {
        char name[] = "/tmp/frame-test-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            if (!content.empty()) {
                EXPECT_EQ(write(fd, content.data(), content.size()),
                          static_cast<ssize_t>(content.size()));
            }
            close(fd);
        }
    }
    ~TempFile() { unlink(path.c_str()); }
    const char* name() const { return path.c_str(); }

private:
    std::string path;
};

// Returns the whole stream whatever its position. On a stream just written to, the rewind also
// flushes pending output and permits the switch from writing to reading, so a test can check its
// own tmpfile without closing it.
std::string readAll(FILE* f)
{
    std::string text;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
    return text;
}

// The directory itself does not exist, so opening this path for reading fails.
const char* missing = "/nonexistent-dir/none";

TEST(GetDetails, ReadsBothFiles)
{
    TempFile cpu("processor\t: 0\nmodel name\t: Test CPU\n");
    TempFile ver("Linux version 6.1.0-test\n");
    EXPECT_EQ(getDetailsFrom(cpu.name(), ver.name()), 0);
    EXPECT_STREQ(configdata[0], "processor\t: 0\nmodel name\t: Test CPU\n");
    EXPECT_STREQ(configdata[1], "Linux version 6.1.0-test\n");
}

TEST(GetDetails, MissingCpuinfoStopsBeforeVersion)
{
    TempFile ver("Linux version 6.1.0-test\n");
    // Stale text is planted here to show that both blocks are cleared before the first file is
    // opened: the early return on cpuinfo leaves block 1 empty, not holding the previous run's
    // text.
    std::strcpy(configdata[1], "left over");
    EXPECT_EQ(getDetailsFrom(missing, ver.name()), 1);
    EXPECT_STREQ(configdata[0], " Cannot open /proc/cpuinfo\n");
    EXPECT_STREQ(configdata[1], "");
}

TEST(GetDetails, EmptyCpuinfoStillReadsVersion)
{
    TempFile cpu("");
    TempFile ver("Linux version 6.1.0-test\n");
    // An empty file still counts as read: the result is 0 and only the block's text tells of it.
    // Just a failed open gives 1.
    EXPECT_EQ(getDetailsFrom(cpu.name(), ver.name()), 0);
    EXPECT_STREQ(configdata[0], " No data read from /proc/cpuinfo\n");
    EXPECT_STREQ(configdata[1], "Linux version 6.1.0-test\n");
}

TEST(GetDetails, MissingOrEmptyVersion)
{
    TempFile cpu("processor\t: 0\n");
    // Block 0 is filled before the version file is tried, so it keeps its text although the call
    // returns 1.
    EXPECT_EQ(getDetailsFrom(cpu.name(), missing), 1);
    EXPECT_STREQ(configdata[0], "processor\t: 0\n");
    EXPECT_STREQ(configdata[1], " Cannot open /proc/version\n");

    TempFile empty("");
    EXPECT_EQ(getDetailsFrom(cpu.name(), empty.name()), 0);
    EXPECT_STREQ(configdata[1], " No data read from /proc/version\n");
}

TEST(GetDetails, LongFilesKeepTheirFirst1024BytesEachInItsOwnBlock)
{
    // Both texts are longer than the 1024 bytes a block takes, and each has its own letter, so
    // bytes of one file spilling into the other block would show up in the comparison.
    std::string cpuText(3000, 'c');
    std::string verText(1500, 'v');
    TempFile cpu(cpuText);
    TempFile ver(verText);
    EXPECT_EQ(getDetailsFrom(cpu.name(), ver.name()), 0);
    EXPECT_EQ(std::string(configdata[0]), cpuText.substr(0, 1024));
    EXPECT_EQ(std::string(configdata[1]), verText.substr(0, 1024));
}

TEST(GetDetails, RealProcFiles)
{
    EXPECT_EQ(getDetails(), 0);
    EXPECT_GT(std::strlen(configdata[0]), 0u);
    // The 13 characters compared are exactly "Linux version"; the rest differs by machine, and the
    // block is printed if the comparison fails.
    EXPECT_EQ(std::strncmp(configdata[1], "Linux version", 13), 0) << configdata[1];
}

// Seconds of an independent clock of the same kind as the build's: the process's CPU time
// or the monotonic wall clock.
double referenceSeconds()
{
    timespec now;
    // The timer itself reads getrusage or CLOCK_REALTIME, so neither choice here repeats the
    // timer's own call.
    clock_gettime(frameUsesCpuTime ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

TEST(Timer, EndTimeMeasuresFromTheLastStart)
{
    start_time();
    // Exact equality is intended: start_time copies the one reading it took.
    EXPECT_EQ(startSecs, theseSecs);
    end_time();
    EXPECT_GE(secs, 0.0);
    EXPECT_LT(secs, 1.0);

    // burn CPU for a while: both sources see it, and as long as the reference clock does
    double referenceStart = referenceSeconds();
    // The reference is read before this start and again after the last end_time, so its interval
    // encloses the one the timer measures.
    start_time();
    // Being volatile, sink forces each addition to be carried out; otherwise the optimiser could
    // drop the loop that burns the time.
    volatile double sink = 0;
    do {
        for (int i = 0; i < 100000; i++) sink = sink + i * 0.5;
        // Polling with end_time works because it leaves the start reading alone: secs grows from
        // call to call until it reaches 0.2.
        end_time();
    } while (secs < 0.2);
    double first = secs;
    double reference = referenceSeconds() - referenceStart;
    // The conversion truncates, so 0.2006 s gives 200 ms.
    EXPECT_EQ(millisecs, static_cast<unsigned>(secs * 1000));
    // generous both ways: a loaded machine stretches neither clock against the other much
    EXPECT_GT(reference, 0.1) << "timer read " << first << " s";
    EXPECT_LT(reference, 2.0) << "timer read " << first << " s";
    end_time();
    EXPECT_GE(secs, first);  // a second end_time still measures from the same start
}

TEST(Timer, SleepingCountsOnlyOnTheWallClock)
{
    start_time();
    usleep(50000);
    end_time();
    if (frameUsesCpuTime) {
        EXPECT_GE(secs, 0.0);
        // The limit lies below the 50 ms slept, so a timer that counted the sleep would fail here.
        EXPECT_LT(secs, 0.04);
    } else {
        // at least the sleep; the upper bound allows for a busy machine, not for a wrong unit
        EXPECT_GE(secs, 0.049);
        EXPECT_LT(secs, 5.0);
    }
}

TEST(Elapsed, WallClockReadingsDifferenceInWholeNanoseconds)
{
    struct Case {
        timespec from;
        timespec to;
        double seconds;
    };
    const time_t today = 1798675200;  // a present-day date, where a double second is coarse
    // The fourth case crosses a second boundary: the whole-nanosecond counts differ by 1, which
    // gives 1e-9 s. Subtracting two double readings of this size could not resolve that, as their
    // spacing is about 0.24 us.
    const Case cases[] = {
        {{0, 0}, {0, 0}, 0.0},
        {{today, 123456789}, {today, 123456789}, 0.0},
        {{today, 999999999}, {today, 999999999}, 0.0},
        {{today, 999999999}, {today + 1, 0}, 1e-9},
        {{today, 500}, {today, 1500}, 1e-6},
        {{today, 250000000}, {today + 2, 750000000}, 2.5},
        {{today, 0}, {today + 86400, 1}, 86400.000000001},
    };
    for (const Case& c : cases) {
        double got = secondsBetween(c.from, c.to);
        // Equal readings must give exactly zero, so they are compared without tolerance;
        // EXPECT_DOUBLE_EQ accepts a few units in the last place.
        if (c.seconds == 0.0)
            EXPECT_EQ(got, 0.0) << c.from.tv_sec << "." << c.from.tv_nsec;
        else
            EXPECT_DOUBLE_EQ(got, c.seconds) << c.from.tv_sec << "." << c.from.tv_nsec;
    }
}

TEST(Elapsed, CpuTimeReadingsDifferenceInWholeMicroseconds)
{
    struct Case {
        timeval from;
        timeval to;
        double seconds;
    };
    // In the fourth case the microsecond field falls from 999999 to 0 while the seconds rise by
    // one: 1000000 - 999999 = 1 microsecond, so the carry needs no separate handling.
    const Case cases[] = {
        {{0, 0}, {0, 0}, 0.0},
        {{0, 1623}, {0, 1623}, 0.0},
        {{12, 345678}, {12, 345678}, 0.0},
        {{0, 999999}, {1, 0}, 1e-6},
        {{3, 100000}, {5, 600000}, 2.5},
        {{0, 4}, {0, 1004}, 0.001},
    };
    for (const Case& c : cases) {
        double got = secondsBetween(c.from, c.to);
        if (c.seconds == 0.0)
            EXPECT_EQ(got, 0.0) << c.from.tv_sec << "." << c.from.tv_usec;
        else
            EXPECT_DOUBLE_EQ(got, c.seconds) << c.from.tv_sec << "." << c.from.tv_usec;
    }
}

TEST(Timer, ReadingIsOnTheBuildsClock)
{
    getSecs();
    double reading = theseSecs;
    if (frameUsesCpuTime) {
        EXPECT_LT(reading, 3600.0);  // CPU seconds of this process
    } else {
        EXPECT_GT(reading, 1.5e9);  // seconds since the epoch
    }
}

TEST(LocalTime, AsctimeFormWithItsNewline)
{
    local_time();
    // The asctime form "Www Mmm dd hh:mm:ss yyyy" has 24 characters, so the newline is at index 24
    // and the terminator at 25, inside the 30 bytes of timeday.
    ASSERT_EQ(std::strlen(timeday), 25u);
    EXPECT_EQ(timeday[24], '\n');
    int day, hh, mm, ss, year;
    char weekday[4], month[4];
    EXPECT_EQ(std::sscanf(timeday, "%3s %3s %d %d:%d:%d %d", weekday, month, &day, &hh, &mm,
                          &ss, &year),
              7)
        << timeday;
    EXPECT_GE(year, 2020);
}

TEST(PromptSkipped, FirstLetterOfFirstArgument)
{
    struct Case {
        std::vector<std::string> args;
        bool skipped;
    };
    // With no argument argc is 1 and argv[1] must not be examined; with an empty one its first
    // character is the terminator, which is no N. The last case shows that a second argument has
    // no say.
    const Case cases[] = {
        {{}, false},         {{"N"}, true},         {{"n"}, true},
        {{"No"}, true},      {{"nonsense"}, true},  {{"Y"}, false},
        {{""}, false},       {{"xN"}, false},       {{"x", "N"}, false},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        std::string prog = "prog";
        argv.push_back(&prog[0]);
        // promptSkipped takes writable char pointers, so the const case is copied. The copy and
        // prog must outlive argv, which only points into them.
        std::vector<std::string> copy = c.args;
        for (std::string& a : copy) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // The count adds one for the program name and leaves out the closing null pointer, as
        // main's argc does.
        EXPECT_EQ(promptSkipped(static_cast<int>(copy.size()) + 1, argv.data()), c.skipped)
            << (c.args.empty() ? "(no argument)" : "'" + c.args[0] + "'");
    }
}

TEST(ReportDetails, StandardBlockEndsEachTextWithASpaceLine)
{
    TempFile cpu("processor\t: 0\n");
    TempFile ver("Linux version X\n");
    getDetailsFrom(cpu.name(), ver.name());
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // Each block already ends in a newline, and the "%s \n" format adds a space and another, hence
    // the line holding a single space in the expected text.
    reportDetails(out);
    EXPECT_EQ(readAll(out),
              "SYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\nprocessor\t: 0\n \n"
              "\nFrom File /proc/version\nLinux version X\n \n\n");
    std::fclose(out);
}

TEST(AskAdditional, TypedLineKeepsItsNewline)
{
    struct Case {
        const char* typed;
        const char* entry;
        bool read;
    };
    // fgets keeps the typed newline and the entry format adds its own, so a finished line is
    // followed by an empty one, and input without a newline is not.
    const Case cases[] = {
        {"a Pi 3 at 1200 MHz\n", "Additional information - a Pi 3 at 1200 MHz\n\n", true},
        {"\n", "Additional information - \n\n", true},
        {"no newline at end", "Additional information - no newline at end\n", true},
        {"", "", false},  // end of input: no entry
    };
    for (const Case& c : cases) {
        TempFile typed(c.typed);
        FILE* in = std::fopen(typed.name(), "r");
        FILE* out = std::tmpfile();
        ASSERT_TRUE(in && out);
        EXPECT_EQ(askAdditional(out, "x.txt", standardPromptFormat, standardEntryFormat, in),
                  c.read);
        EXPECT_EQ(readAll(out), c.entry);
        std::fclose(in);
        std::fclose(out);
    }
}

TEST(AskAdditional, LongLinesAreReadInPiecesOfAtMost1023)
{
    std::string longLine(1500, 'x');
    TempFile typed(longLine + "\n");
    FILE* in = std::fopen(typed.name(), "r");
    FILE* out = std::tmpfile();
    ASSERT_TRUE(in && out);
    EXPECT_TRUE(askAdditional(out, "x.txt", standardPromptFormat, standardEntryFormat, in));
    // The 1024-byte buffer takes 1023 characters and a terminator. The other 477 letters and the
    // typed newline stay unread in the input, so the one newline here comes from the entry format.
    EXPECT_EQ(readAll(out), "Additional information - " + std::string(1023, 'x') + "\n");
    std::fclose(in);
    std::fclose(out);
}

TEST(AskAdditional, ReportIsInTheFileBeforeThePromptWaits)
{
    TempFile results("");
    TempFile typed("");  // end of input: nothing more is written after the prompt
    FILE* out = std::fopen(results.name(), "a");
    FILE* in = std::fopen(typed.name(), "r");
    ASSERT_TRUE(in && out);
    // Full buffering with room to spare holds the short report back in memory, so only an explicit
    // flush can put it in the file. The array is static because it must last as long as the stream
    // uses it.
    static char buffer[4096];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    std::fputs(" Report line\n\n", out);
    EXPECT_FALSE(askAdditional(out, "x.txt", standardPromptFormat, standardEntryFormat, in));
    // A second stream sees only what has reached the file. It is opened while out is still open,
    // so the text must come from the flush in askAdditional and not from fclose.
    FILE* onDisk = std::fopen(results.name(), "r");
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(readAll(onDisk), " Report line\n\n");
    std::fclose(onDisk);
    std::fclose(in);
    std::fclose(out);
}

}  // namespace
