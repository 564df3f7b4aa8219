// Benchmark frame: the interval timer on the build's time source, the date text, the system
// description read from /proc and the shared steps of the standard run.
#include "cpuidh.h"
#include "assigned.h"
#include "elapsed.h"

#include <cstring>
#include <sys/time.h>

char configdata[2][configBlockBytes + 1];
char timeday[30];
double startSecs;
double theseSecs;
double secs;
unsigned int millisecs;
FILE* info;
struct timespec tp1;
struct rusage rusage;
// The reading taken by the last start_time, kept whole for end_time's difference.
static struct timespec startWall;
static struct timeval startCpu;

// Reads the start of one /proc file into a block; the fallback texts name the /proc file.
static int readBlock(char* block, const char* path, const char* cannotOpen, const char* noData)
{
    info = std::fopen(path, "r");
    if (info == nullptr) {
        std::strcpy(block, cannotOpen);
        return 1;
    }
    size_t got = std::fread(block, 1, configBlockBytes, info);
    block[got] = '\0';
    std::fclose(info);
    if (got == 0) std::strcpy(block, noData);
    return 0;
}

int getDetailsFrom(const char* cpuinfoPath, const char* versionPath)
{
    configdata[0][0] = '\0';
    configdata[1][0] = '\0';
    if (readBlock(configdata[0], cpuinfoPath, " Cannot open /proc/cpuinfo\n",
                  " No data read from /proc/cpuinfo\n") != 0)
        return 1;
    return readBlock(configdata[1], versionPath, " Cannot open /proc/version\n",
                     " No data read from /proc/version\n");
}

int getDetails()
{
    return getDetailsFrom("/proc/cpuinfo", "/proc/version");
}

void local_time()
{
    time_t now = time(nullptr);
    std::strcpy(timeday, asctime(localtime(&now)));
}

// The reading is rounded to double as it is stored: on x87 an unrounded reading less the
// stored start of the same instant came out below zero.
void getSecs()
{
    if constexpr (frameUsesCpuTime) {
        getrusage(RUSAGE_SELF, &rusage);
        theseSecs = assigned(rusage.ru_utime.tv_sec + rusage.ru_utime.tv_usec / 1e6);
    } else {
        clock_gettime(CLOCK_REALTIME, &tp1);
        theseSecs = assigned(tp1.tv_sec + tp1.tv_nsec / 1e9);
    }
}

void start_time()
{
    getSecs();
    startSecs = theseSecs;
    startWall = tp1;
    startCpu = rusage.ru_utime;
}

// The interval is taken from the two whole readings rather than from theseSecs - startSecs:
// at present-day dates a wall-clock reading in double seconds is only as fine as 0.24 us.
void end_time()
{
    getSecs();
    if constexpr (frameUsesCpuTime)
        secs = assigned(secondsBetween(startCpu, rusage.ru_utime));
    else
        secs = assigned(secondsBetween(startWall, tp1));
    millisecs = static_cast<unsigned int>(secs * 1000);
}

// ---- Steps of the standard run -------------------------------------------------------

bool promptSkipped(int argc, char* argv[])
{
    return argc > 1 && (argv[1][0] == 'N' || argv[1][0] == 'n');
}

void echoDetails(const char* hashLine, const char* versionFormat)
{
    if (hashLine != nullptr) std::puts(hashLine);
    std::puts("\nFrom File /proc/cpuinfo");
    std::puts(configdata[0]);
    std::puts("\nFrom File /proc/version");
    std::printf(versionFormat, configdata[1]);
}

void reportDetails(FILE* results, const DetailsLayout& layout)
{
    std::fputs(layout.heading, results);
    std::fprintf(results, layout.cpuinfoFormat, configdata[0]);
    std::fputs(layout.versionHeading, results);
    std::fprintf(results, layout.versionFormat, configdata[1]);
    std::fputs(layout.ending, results);
    std::fflush(results);
}

bool askAdditional(FILE* results, const char* resultsName, const char* promptFormat,
                   const char* entryFormat, FILE* input)
{
    char typed[1024];
    // Everything written so far goes to the file before the wait, so that a run ended at the
    // prompt keeps its whole report. The run's results stream keeps a failed flush's reason
    // like any failed write's, and its close reports it.
    std::fflush(results);
    std::printf(promptFormat, resultsName);
    std::fflush(stdout);
    if (std::fgets(typed, sizeof typed, input) == nullptr) return false;
    std::fprintf(results, entryFormat, typed);
    return true;
}
