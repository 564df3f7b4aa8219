// Temperature and clock monitor: lists the board's boot settings, then samples the cpufreq
// clock, the firmware's ARM clock and the firmware's temperature at fixed intervals, on the
// console and appended to Thermwatch.txt.
//
// Options: P <samples after the first> (default 10), S <seconds between samples> (default 1),
// read at argument positions 1 and 3. The readings come from shell commands that write work
// files (thizPiz.txt, thisSpd.txt, MH.txt, MH2.txt) in the current directory, left in place;
// a work file that is a symbolic link is removed first, so that a command never writes
// through a link planted there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "elapsed.h"
#include "resultsfile.h"
#include "thermwatch_readings.h"

// ---- Timer and date: this program's own copy, on the wall clock ------------------------

char timeday[30];
double startSecs;
double theseSecs;
double secs;
struct timespec tp1;
static struct timespec startReading;  // the reading of the last start_time, kept whole

// The local date and time in asctime form, newline included, into timeday.
void local_time()
{
    time_t now = time(nullptr);
    std::strcpy(timeday, asctime(localtime(&now)));
}

// One wall-clock reading into theseSecs.
void getSecs()
{
    clock_gettime(CLOCK_REALTIME, &tp1);
    theseSecs = tp1.tv_sec + tp1.tv_nsec / 1e9;
}

// Opens an interval.
void start_time()
{
    getSecs();
    startSecs = theseSecs;
    startReading = tp1;
}

// Closes the interval opened by the last start_time: its length, from the two whole
// readings, goes into secs.
void end_time()
{
    getSecs();
    secs = secondsBetween(startReading, tp1);
}

// ---- Settings and the shell commands ----------------------------------------------------

int passes = 10;
int seconds = 1;
FILE* outfile = nullptr;

static const char* const bootSettingsCommand =
    "grep -v ^# /boot/config.txt |grep -v ^$ > thizPiz.txt";
static const char* const cpufreqCommand =
    "cat /sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq > thisSpd.txt";
static const char* const firmwareClockCommand = "vcgencmd measure_clock arm > MH.txt";
static const char* const digitFilterCommand = "grep -Eo  '[0-9]{6,10}' MH.txt > MH2.txt";
static const char* const temperatureToFileCommand =
    "/opt/vc/bin/vcgencmd measure_temp >> Thermwatch.txt";
static const char* const temperatureToConsoleCommand = "/opt/vc/bin/vcgencmd measure_temp";

// Runs one shell command; what it did shows in the files it writes. workFile, the file the
// command writes (null for none), is removed first when it is a symbolic link.
static void runCommand(const char* command, const char* workFile)
{
    struct stat status;
    if (workFile != nullptr && lstat(workFile, &status) == 0 && S_ISLNK(status.st_mode))
        unlink(workFile);
    int exitStatus = std::system(command);
    (void)exitStatus;
}

// ---- Boot settings and samples ----------------------------------------------------------

// Shows the active lines of the boot settings file, in pieces of at most 99 characters.
static void getMHz()
{
    runCommand(bootSettingsCommand, "thizPiz.txt");
    FILE* settings = std::fopen("thizPiz.txt", "r");
    if (settings == nullptr) {
        std::puts(" MHz details not available\n");
        std::fputs(" MHz details not available\n\n", outfile);
        return;
    }
    std::puts(" Boot Settings\n");
    std::fputs(" Boot Settings\n\n", outfile);
    char piece[100];
    while (std::fgets(piece, sizeof piece, settings) != nullptr) {
        std::printf(" %s", piece);
        std::fprintf(outfile, " %s", piece);
    }
    std::printf("\n");
    std::fprintf(outfile, "\n");
    std::fclose(settings);
}

// Takes one sample: elapsed seconds, both clocks, then the firmware's temperature line,
// which the shell writes after the clock figures on the console and in the results file.
static void getTemperature()
{
    runCommand(cpufreqCommand, "thisSpd.txt");
    runCommand(firmwareClockCommand, "MH.txt");
    runCommand(digitFilterCommand, "MH2.txt");
    int scalingMHz = clockMHz(readNumber("thisSpd.txt"), 1000);
    int armMHz = clockMHz(readNumber("MH2.txt"), 1000000);

    std::fprintf(outfile, " %6.1f  ", secs);
    std::printf(" %6.1f  ", secs);
    std::printf(" %6d scaling MHz, %6d ARM MHz, ", scalingMHz, armMHz);
    std::fprintf(outfile, " %6d scaling MHz, %6d ARM MHz, ", scalingMHz, armMHz);
    std::fflush(outfile);
    std::fflush(stdout);

    runCommand(temperatureToFileCommand, nullptr);
    runCommand(temperatureToConsoleCommand, nullptr);
    // Without the firmware tool nothing ends the line; end it here so samples stay one a line,
    // and on disk at once, so that the file holds whole lines between two samples.
    if (!endsWithNewline(outfile)) {
        std::fputc('\n', outfile);
        std::putchar('\n');
        std::fflush(outfile);
    }
}

int main(int argc, char* argv[])
{
    readArguments(argc, argv, passes, seconds);
    ResultsFile results("Thermwatch.txt", noWaitOpenFailure);
    outfile = results.get();

    // ---- Heading and boot settings ----
    local_time();
    std::fprintf(outfile, " Temperature and CPU MHz Measurement\n\n Start at %s\n", timeday);
    std::printf(" Temperature and CPU MHz Measurement\n\n Start at %s\n", timeday);
    std::fprintf(outfile, " Using %d samples at %d second intervals\n\n", passes, seconds);
    std::printf(" Using %d samples at %d second intervals\n\n", passes, seconds);
    getMHz();

    // ---- Samples: the first at 0.0, then one after each pause ----
    std::fputs(" Seconds\n", outfile);
    std::printf(" Seconds\n");
    secs = 0;
    getTemperature();
    start_time();
    for (int i = 0; i < passes; i++) {
        sleep(seconds);
        end_time();
        getTemperature();
    }

    // ---- End ----
    local_time();
    std::fprintf(outfile, "\n End at   %s\n", timeday);
    std::printf("\n End at   %s\n", timeday);
    std::printf(" Results also in Thermwatch.txt where temperatures will be\n"
                " slightly different as separate function calls are used.\n");
    results.close();
    return 0;
}
