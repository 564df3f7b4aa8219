// Temperature and clock monitor: lists the board's boot settings, then samples the cpufreq
// clock, the firmware's ARM clock and the firmware's temperature at fixed intervals, on the
// console and appended to Thermwatch.txt.
//
// Options: P <samples after the first> (default 10), S <seconds between samples> (default 1),
// read at argument positions 1 and 3. The readings come from shell commands whose output goes
// to work files (thizPiz.txt, thisSpd.txt, MH.txt, MH2.txt) in a folder of the run's own, made
// in $TMPDIR (or /tmp) with room for nobody else and removed at the end, also when a signal
// ends the run: nobody can plant a link or a second name where a command writes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "elapsed.h"
#include "endingsignals.h"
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
static int resultsDescriptor = -1;

static const char* const bootSettingsCommand = "grep -v ^# /boot/config.txt |grep -v ^$";
static const char* const cpufreqCommand =
    "cat /sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq";
static const char* const firmwareClockCommand = "vcgencmd measure_clock arm";
static const char* const digitFilterCommand = "grep -Eo  '[0-9]{6,10}'";
static const char* const temperatureCommand = "/opt/vc/bin/vcgencmd measure_temp";

// ---- The work folder and the commands ---------------------------------------------------

// The work files, by slot; their paths in the run's work folder.
enum WorkFile { bootSettingsFile, cpufreqFile, firmwareClockFile, digitsFile, workFileCount };
static const char* const workNames[workFileCount] = {"thizPiz.txt", "thisSpd.txt", "MH.txt",
                                                     "MH2.txt"};
constexpr int workPathBytes = 4096;
static char workFolder[workPathBytes];           // empty while there is none
static char workPaths[workFileCount][workPathBytes];
static volatile sig_atomic_t workFolderMade = 0;
static volatile sig_atomic_t commandPid = 0;     // the command running now, 0 for none

// Removes the work files and their folder. Only calls that are safe in a signal handler.
static void removeWorkFolder()
{
    if (!workFolderMade) return;
    for (int f = 0; f < workFileCount; f++) unlink(workPaths[f]);
    rmdir(workFolder);
    workFolderMade = 0;
}

// A signal that ends the run: the command running is ended with it, the work folder removed.
static void onEndingSignal(int signalNumber, siginfo_t*, void*)
{
    pid_t child = commandPid;
    if (child > 0) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
        }
    }
    removeWorkFolder();
    endBySignal(signalNumber);
}

// Makes the run's work folder (mode 0700, a new name) in $TMPDIR or /tmp. Without it the
// commands that write work files do not run, and their readings are missing; says why on
// standard error.
static void makeWorkFolder()
{
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') base = "/tmp";
    int length = std::snprintf(workFolder, sizeof workFolder, "%s/thermwatch-XXXXXX", base);
    if (length < 0 || length + 1 + 12 >= workPathBytes) {
        std::fprintf(stderr, "thermwatch: no work folder: the name %s/... is too long\n", base);
        workFolder[0] = '\0';
        return;
    }
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);  // the folder is known to the handler once made
    if (mkdtemp(workFolder) != nullptr) {
        for (int f = 0; f < workFileCount; f++)
            std::snprintf(workPaths[f], sizeof workPaths[f], "%s/%s", workFolder, workNames[f]);
        workFolderMade = 1;
    } else {
        std::fprintf(stderr, "thermwatch: cannot make a work folder in %s: %s\n", base,
                     std::strerror(errno));
        workFolder[0] = '\0';
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The path of a work file, or null without a work folder.
static const char* workPath(WorkFile file)
{
    return workFolderMade ? workPaths[file] : nullptr;
}

// Where a command's input or output goes: a work file, a descriptor, or the program's own.
struct Stream {
    int fromWorkFile;  // a WorkFile, or -1
    int descriptor;    // used when fromWorkFile is -1; -1 for the program's own
};
constexpr Stream inherited = {-1, -1};

// In the child: puts a stream on target (0 or 1); false when its work file cannot be opened.
static bool attach(const Stream& stream, int target)
{
    int fd = stream.descriptor;
    if (stream.fromWorkFile >= 0) {
        const char* path = workPath(static_cast<WorkFile>(stream.fromWorkFile));
        if (path == nullptr) return false;
        int flags = target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        fd = open(path, flags | O_NOFOLLOW, 0644);
        if (fd == -1) return false;
    }
    if (fd == -1 || fd == target) return true;
    return dup2(fd, target) != -1;
}

// Runs one shell command, its input and output where given, and waits for it; what it did
// shows in the files it writes. A command whose work file cannot be opened is not run, as
// the shell does not run one whose redirection fails.
static void runCommand(const char* command, Stream input, Stream output)
{
    std::fflush(stdout);
    std::fflush(outfile);
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);  // the child is known to the handler from its start
    pid_t child = fork();
    if (child == 0) {
        int signals[endingSignalRoom];
        const int count = endingSignals(signals, endingSignalRoom);
        for (int i = 0; i < count; i++) {
            struct sigaction previous;
            if (sigaction(signals[i], nullptr, &previous) == 0 &&
                (previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction == onEndingSignal)
                signal(signals[i], SIG_DFL);
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (!attach(input, 0) || !attach(output, 1)) _exit(2);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child > 0) commandPid = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (child < 0) return;
    while (waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
    }
    commandPid = 0;
}

// A command writing the work file given.
static void runToWorkFile(const char* command, WorkFile file)
{
    runCommand(command, inherited, {file, -1});
}

// ---- Boot settings and samples ----------------------------------------------------------

// Shows the active lines of the boot settings file, in pieces of at most 99 characters.
static void getMHz()
{
    runToWorkFile(bootSettingsCommand, bootSettingsFile);
    const char* path = workPath(bootSettingsFile);
    FILE* settings = path != nullptr ? std::fopen(path, "r") : nullptr;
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
    runToWorkFile(cpufreqCommand, cpufreqFile);
    runToWorkFile(firmwareClockCommand, firmwareClockFile);
    runCommand(digitFilterCommand, {firmwareClockFile, -1}, {digitsFile, -1});
    const char* cpufreqPath = workPath(cpufreqFile);
    const char* digitsPath = workPath(digitsFile);
    int scalingMHz = clockMHz(cpufreqPath != nullptr ? readNumber(cpufreqPath) : 0, 1000);
    int armMHz = clockMHz(digitsPath != nullptr ? readNumber(digitsPath) : 0, 1000000);

    std::fprintf(outfile, " %6.1f  ", secs);
    std::printf(" %6.1f  ", secs);
    std::printf(" %6d scaling MHz, %6d ARM MHz, ", scalingMHz, armMHz);
    std::fprintf(outfile, " %6d scaling MHz, %6d ARM MHz, ", scalingMHz, armMHz);
    std::fflush(outfile);
    std::fflush(stdout);

    // the firmware's line appended to the results file this run holds, then on the console
    runCommand(temperatureCommand, inherited, {-1, resultsDescriptor});
    runCommand(temperatureCommand, inherited, inherited);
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
    resultsDescriptor = results.descriptor();
    catchEndingSignals(onEndingSignal);
    makeWorkFolder();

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
    removeWorkFolder();
    results.close();
    return 0;
}
