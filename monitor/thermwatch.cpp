// Temperature and clock monitor: lists the board's boot settings, then samples the cpufreq
// clock, the firmware's ARM clock and the firmware's temperature at fixed intervals, on the
// console and appended to Thermwatch.txt.
//
// Options: P <samples after the first> (default 10), S <seconds between samples> (default 1),
// read at argument positions 1 and 3. The readings come from shell commands whose output goes
// to work files (thizPiz.txt, thisSpd.txt, MH.txt, MH2.txt) in a folder of the run's own, made
// in $TMPDIR (or /tmp) with room for nobody else and removed at the end, also when a signal
// ends the run: nobody can plant a link or a second name where a command writes. Once made,
// the folder is known by its descriptor, never by its path, and a $TMPDIR in which others may
// rename it is not used: the folder is made in the results folder instead.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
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

// The work files, by slot; their names in the run's work folder.
enum WorkFile { bootSettingsFile, cpufreqFile, firmwareClockFile, digitsFile, workFileCount };
static const char* const workNames[workFileCount] = {"thizPiz.txt", "thisSpd.txt", "MH.txt",
                                                     "MH2.txt"};
constexpr int workPathBytes = 4096;
constexpr char workNamePattern[] = "thermwatch-XXXXXX";
static char workName[sizeof workNamePattern];    // the work folder's name in its base folder
static int baseFolder = -1;                      // descriptor of the folder it is made in
static int workFolder = -1;                      // descriptor of the work folder
static dev_t workDevice;                         // the work folder as made
static ino_t workInode;
static char movedText[workPathBytes + 100];      // the line for a work folder moved away
static int movedLength = 0;
static volatile sig_atomic_t workFolderMade = 0;
static volatile sig_atomic_t commandPid = 0;     // the command running now, 0 for none

// Removes the work files and their folder: the files by their names in the folder made, the
// folder by its name only while that name still holds it. Another folder or a link put at
// its name is left as it stands, and standard error says so. Only calls that are safe in a
// signal handler.
static void removeWorkFolder()
{
    if (!workFolderMade) return;
    for (int f = 0; f < workFileCount; f++) unlinkat(workFolder, workNames[f], 0);
    struct stat standing;
    if (fstatat(baseFolder, workName, &standing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (standing.st_dev == workDevice && standing.st_ino == workInode) {
            unlinkat(baseFolder, workName, AT_REMOVEDIR);
        } else if (write(STDERR_FILENO, movedText, movedLength) != movedLength) {
            // nothing more to be done about a standard error that takes no line
        }
    }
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

// Opens a folder to make the work folder in; -1 with errno set when it cannot be opened, or
// -1 with access set when others may rename what is in it (and owner set to its owner).
static int openBaseFolder(const char* path, FolderAccess& access, uid_t& owner)
{
    access = FolderAccess::privateToOwners;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    access = folderAccess(st.st_mode, st.st_uid, geteuid());
    owner = st.st_uid;
    if (access == FolderAccess::privateToOwners) return fd;
    close(fd);
    return -1;
}

// Why others may rename what is in a folder, for the lines that say so.
static void sayWhoElseRenames(FolderAccess access, uid_t owner, char* text, int size)
{
    if (access == FolderAccess::ownedByAnother)
        std::snprintf(text, size, "belongs to another user (uid %ld)", static_cast<long>(owner));
    else
        std::snprintf(text, size,
                      "lets others rename what is in it (writable by group or others, no sticky "
                      "bit)");
}

// Makes a folder of mode 0700 and a new name after workNamePattern in the folder open as
// base, into workName; false with errno set when none can be made.
static bool makeFolderIn(int base)
{
    static const char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long draw = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(now.tv_sec) << 20) ^
                              (static_cast<unsigned long long>(getpid()) << 40);
    int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (random != -1) {
        unsigned long long more = 0;
        if (read(random, &more, sizeof more) == static_cast<ssize_t>(sizeof more)) draw ^= more;
        close(random);
    }
    const int stem = static_cast<int>(sizeof workNamePattern) - 1 - 6;
    for (int attempt = 0; attempt < 1000; attempt++) {
        std::memcpy(workName, workNamePattern, sizeof workNamePattern);
        for (int i = 0; i < 6; i++) {
            draw = draw * 6364136223846793005ULL + 1442695040888963407ULL;
            workName[stem + i] = letters[(draw >> 33) % (sizeof letters - 1)];
        }
        if (mkdirat(base, workName, 0700) == 0) return true;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

// Makes the run's work folder (mode 0700, a new name) in $TMPDIR or /tmp, or in the results
// folder (the current one) when others may rename what is in that; from then on the folder is
// reached through its descriptor only. Without it the commands that write work files do not
// run, and their readings are missing; says why on standard error.
static void makeWorkFolder()
{
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') base = "/tmp";
    if (std::strlen(base) + sizeof workNamePattern + 12 >= workPathBytes) {
        std::fprintf(stderr, "thermwatch: no work folder: the name %s/... is too long\n", base);
        return;
    }
    FolderAccess access;
    uid_t owner = 0;
    int fd = openBaseFolder(base, access, owner);
    if (fd == -1 && access != FolderAccess::privateToOwners) {
        char why[200];
        sayWhoElseRenames(access, owner, why, sizeof why);
        std::fprintf(stderr, "thermwatch: %s %s: the work folder is made in the results folder\n",
                     base, why);
        base = ".";
        fd = openBaseFolder(base, access, owner);
        if (fd == -1 && access != FolderAccess::privateToOwners) {
            sayWhoElseRenames(access, owner, why, sizeof why);
            std::fprintf(stderr, "thermwatch: no work folder: the results folder %s\n", why);
            return;
        }
    }
    if (fd == -1) {
        std::fprintf(stderr, "thermwatch: cannot make a work folder in %s: %s\n", base,
                     std::strerror(errno));
        return;
    }
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);  // the folder is known to the handler once made
    int folder = -1;
    struct stat made;
    if (makeFolderIn(fd)) {
        folder = openat(fd, workName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder != -1 && fstat(folder, &made) != 0) {
            close(folder);
            folder = -1;
        }
        if (folder == -1) {
            int error = errno;
            unlinkat(fd, workName, AT_REMOVEDIR);
            errno = error;
        }
    }
    if (folder != -1) {
        baseFolder = fd;
        workFolder = folder;
        workDevice = made.st_dev;
        workInode = made.st_ino;
        movedLength = std::snprintf(movedText, sizeof movedText,
                                    "thermwatch: %s/%s is no longer the work folder this run "
                                    "made, which is left as it stands\n",
                                    base, workName);
        if (movedLength >= static_cast<int>(sizeof movedText))
            movedLength = static_cast<int>(sizeof movedText) - 1;
        workFolderMade = 1;
    } else {
        std::fprintf(stderr, "thermwatch: cannot make a work folder in %s: %s\n", base,
                     std::strerror(errno));
        close(fd);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
        if (!workFolderMade) return false;
        int flags = target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        fd = openat(workFolder, workNames[stream.fromWorkFile], flags | O_NOFOLLOW, 0644);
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
    int fd = workFolderMade ? openat(workFolder, workNames[bootSettingsFile],
                                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                            : -1;
    FILE* settings = fd != -1 ? fdopen(fd, "r") : nullptr;
    if (settings == nullptr && fd != -1) close(fd);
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
    long long cpufreq = workFolderMade ? readNumber(workFolder, workNames[cpufreqFile]) : 0;
    long long digits = workFolderMade ? readNumber(workFolder, workNames[digitsFile]) : 0;
    int scalingMHz = clockMHz(cpufreq, 1000);
    int armMHz = clockMHz(digits, 1000000);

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
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);  // removed once: a signal meanwhile waits for it
    removeWorkFolder();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    results.close();
    return 0;
}
