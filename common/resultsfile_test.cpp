// Unit tests of the results file: appending after earlier reports, a failed write cut off
// again with its reason, the lock against a second holder, reading back through the stream
// and the writer to the console and the results file.
#include "resultsfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A scratch folder with one results file path in it, removed at the end.
class Results : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/results-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        path = folder + "/Results.txt";
    }
    void TearDown() override
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    void write(const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    std::string read() const
    {
        std::string text;
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) return "(no file)";
        int c;
        while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
        std::fclose(f);
        return text;
    }

    std::string folder;
    std::string path;
};

const std::string earlier = " An earlier report\n\n";

TEST_F(Results, AppendsAfterTheEarlierReports)
{
    write(earlier);
    ResultsFile results;
    ASSERT_EQ(results.open(path.c_str()), ResultsOpening::opened);
    EXPECT_STREQ(results.name(), path.c_str());
    std::fprintf(results.get(), " This run %d\n", 2);
    std::fflush(results.get());
    std::fputs(" and its end\n", results.get());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(results.close());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a good run says nothing";
    EXPECT_FALSE(results.isOpen());
    EXPECT_EQ(read(), earlier + " This run 2\n and its end\n");
}

TEST_F(Results, MissingFileIsMadeAndAFolderCannotBeOpened)
{
    ResultsFile results;
    ASSERT_EQ(results.open(path.c_str()), ResultsOpening::opened);
    EXPECT_TRUE(results.close());
    EXPECT_EQ(read(), "");
    EXPECT_EQ(results.open(folder.c_str()), ResultsOpening::cannotOpen);
    EXPECT_FALSE(results.isOpen());
}

// Writes that run past a file size limit fail (EFBIG) part way through this run's report,
// at a flush or only at the close; the file is cut back to the earlier reports each time.
// The limit also holds for the file that captures the console, hence long earlier reports.
TEST_F(Results, FailedWriteCutsTheReportOffAgain)
{
    struct Case {
        const char* what;
        size_t beforeFlush;  // bytes written and flushed before the rest
        size_t rest;         // bytes left in the stream for the close
    };
    const Case cases[] = {
        {"fails at a flush, more written after it", 300, 40},
        {"fails at the close", 0, 300},
        {"fails at a flush that lands a part", 120, 0},
    };
    std::string reports;
    for (int i = 0; i < 50; i++) reports += earlier;
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const Case& c : cases) {
        write(reports);
        ResultsFile results;
        ASSERT_EQ(results.open(path.c_str()), ResultsOpening::opened);
        struct rlimit limit = saved;
        limit.rlim_cur = reports.size() + 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::fputs(std::string(c.beforeFlush, 'a').c_str(), results.get());
        std::fflush(results.get());
        std::fputs(std::string(c.rest, 'b').c_str(), results.get());
        testing::internal::CaptureStdout();
        bool whole = results.close();
        std::string console = testing::internal::GetCapturedStdout();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_FALSE(whole) << c.what;
        EXPECT_EQ(console, " Cannot write results file " + path +
                               ": File too large\n The file is left as it was before this run\n")
            << c.what;
        EXPECT_EQ(read(), reports) << c.what;
    }
    std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(Results, SecondHolderIsRefusedUntilTheFirstCloses)
{
    write(earlier);
    ResultsFile first;
    ASSERT_EQ(first.open(path.c_str()), ResultsOpening::opened);
    std::fputs(" first run\n", first.get());
    ResultsFile second;
    EXPECT_EQ(second.open(path.c_str()), ResultsOpening::inUse);
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(first.close());
    EXPECT_EQ(read(), earlier + " first run\n") << "the refused holder touched nothing";
    EXPECT_EQ(second.open(path.c_str()), ResultsOpening::opened);
    EXPECT_TRUE(second.close());
}

TEST_F(Results, StreamReadsBackItsLastByte)
{
    write(earlier);
    ResultsFile results;
    ASSERT_EQ(results.open(path.c_str()), ResultsOpening::opened);
    FILE* f = results.get();
    std::fputs(" no line end yet", f);
    ASSERT_EQ(std::fseek(f, -1, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(f), 't');
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    std::fputs("\n", f);
    ASSERT_EQ(std::fseek(f, -1, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(f), '\n');
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    std::fputs(" more\n", f);
    EXPECT_TRUE(results.close());
    EXPECT_EQ(read(), earlier + " no line end yet\n more\n");
}

TEST_F(Results, BothWritesToTheRunsFileWhileItIsOpen)
{
    ResultsFile results;
    ASSERT_TRUE(results.openForRun(path.c_str()));
    EXPECT_EQ(runResults, &results);
    testing::internal::CaptureStdout();
    both(" Total MB %7.0f\n", 61.0);
    EXPECT_TRUE(closeRunResults());
    EXPECT_EQ(runResults, nullptr);
    both(" console only %d\n", 3);
    EXPECT_TRUE(closeRunResults()) << "nothing open: nothing to fail";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Total MB      61\n console only 3\n");
    EXPECT_EQ(read(), " Total MB      61\n");
}

}  // namespace
