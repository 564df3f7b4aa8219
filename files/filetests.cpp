// File speed tests shared by platterpacer and sharepacer: data file routines, the large-file,
// cached, random-access and small-file tests, and the run of a file program from its command
// line to its report. Each program's source gives its open modes and names (FileProgram).
// Data files are made only where nothing stands, each reopening must find the file the run
// made, the data folder is locked for the run, and the files the run made are removed when a
// signal ends it, each only while its name still holds the file the run made.
#include "filetests.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "cpuidh.h"
#include "endingsignals.h"
#include "rates.h"
#include "resultsfile.h"

// ---- State ------------------------------------------------------------------------------

int fileMB = 8;
int dataSize = 1048576;
int smallSize = 1024;
int largeFile = 1;
int useCache = 0;
int fileMBrand;
int randBlocks;
int blockSize;
int randPos;
int handle;
unsigned char* uadataIn;
unsigned char* uadataOut;
unsigned char* dataIn;
unsigned char* dataOut;
char filePath[pathBytes];
char testFile[pathBytes];
char partFile[10];
double mbps;
FILE* outfile;
bool directIO;
const char* cannotWriteConsole = "\n Cannot open data file for writing\n\n";
FILE* keyInput;

char version[30];
bool holdsDataFolder;
int earlyStopStatus;

static const char* const cannotWriteText = "\n Cannot open data file for writing\n\n";
static const char* const writeErrorText = "\n Error writing file\n\n";
static const char* const cannotReadText = "\n Cannot open data file for reading\n\n";
static const char* const readErrorText = "\n Error reading file\n\n";
static const char* const directRefusedText =
    " This file system does not support direct I/O (open with O_DIRECT: Invalid argument)\n\n";

constexpr int smallFiles = 200;
constexpr int firstSmallNumber = 1000;
constexpr int regionMB[3] = {4, 8, 16};
constexpr int smallKB[3] = {4, 8, 16};

// ---- Data file names and the files this run made ----------------------------------------

// Every name the run makes in the data folder, by slot: the folder lock, the three large
// files, the random-test file and the small files 1000 to 1199.
constexpr int lockSlot = 0;
constexpr int firstLargeSlot = 1;
constexpr int randomSlot = 4;
constexpr int firstSmallSlot = 5;
constexpr int dataNameCount = firstSmallSlot + smallFiles;
constexpr char lockName[] = "zzztestzlock";
static_assert(sizeof lockName - 1 <= longestDataName, "the lock name fits the name limit");

static char dataNames[dataNameCount][longestDataName + 1];
// Set once the run has made the file of a slot, cleared once it has removed it; a signal that
// ends the run removes what is set here.
static volatile sig_atomic_t madeByThisRun[dataNameCount];
// The device and inode of the file each slot's open made: a reopening must find that file, and
// the name is removed only while it holds that file.
static dev_t madeDevice[dataNameCount];
static ino_t madeInode[dataNameCount];
static int currentSlot = -1;                        // slot named in testFile, -1 for none
static volatile sig_atomic_t openDataFile = -1;      // descriptor of the data file open now
static volatile sig_atomic_t signalsHeld = 0;        // a file is being made or removed
static volatile sig_atomic_t heldSignal = 0;         // a signal that came meanwhile

// ---- Output helpers ---------------------------------------------------------------------

// One value of a table row: on the console at once, then in the results file.
static void value(const char* format, double v)
{
    std::printf(format, v);
    std::fflush(stdout);
    if (outfile != nullptr) std::fprintf(outfile, format, v);
}

// " Press Enter" as a line, then one key.
static void pressEnter()
{
    std::puts(" Press Enter");
    std::fflush(stdout);
    // a signal the run ignores may still break off the wait under an emulator (qemu's
    // user mode gives the read EINTR): such a wait goes on
    FILE* keys = keyInput != nullptr ? keyInput : stdin;
    while (std::fgetc(keys) == EOF && std::ferror(keys) && errno == EINTR) std::clearerr(keys);
}

// Closes the results file; the routines and the stops that close it early leave it null.
// Text for both() then goes to the console alone.
static void closeResults()
{
    if (outfile != nullptr) closeRunResults();
    outfile = nullptr;
}

// Frees both data buffers.
static void freeBuffers()
{
    std::free(uadataIn);
    std::free(uadataOut);
    uadataIn = uadataOut = dataIn = dataOut = nullptr;
}

// ---- Files this run made, and the signals that end it ------------------------------------

void nameDataFiles()
{
    std::snprintf(dataNames[lockSlot], sizeof dataNames[lockSlot], "%s", lockName);
    for (int i = 0; i < 3; i++)
        std::snprintf(dataNames[firstLargeSlot + i], sizeof dataNames[0], "zzztestz%d", i);
    std::snprintf(partFile, sizeof partFile, "zzztestz%d", 7);
    std::snprintf(dataNames[randomSlot], sizeof dataNames[0], "%srand", partFile);
    for (int n = 0; n < smallFiles; n++)
        std::snprintf(dataNames[firstSmallSlot + n], sizeof dataNames[0], "%s%d", partFile,
                      firstSmallNumber + n);
}

// The path of a slot's file: filePath and the name. readOptions refused every directory
// whose file names would not fit. Byte by byte, as it is used by the signal handler too.
static void slotPath(char* path, int slot)
{
    int length = 0;
    for (const char* c = filePath; *c != '\0'; c++) path[length++] = *c;
    for (const char* c = dataNames[slot]; *c != '\0'; c++) path[length++] = *c;
    path[length] = '\0';
}

// Names the file of a slot in testFile.
static void nameSlot(int slot)
{
    slotPath(testFile, slot);
    currentSlot = slot;
}

static const char* const leftFront = " Data file ";
static const char* const leftBack = " is no longer the file this run made, which is left as it "
                                    "stands\n";

// What stands at the path of a slot's file: 1 the file this run made there, 0 something else
// (which is not the run's to remove), -1 nothing. Safe inside a signal handler.
static int standsMade(int slot, const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0) return -1;
    return S_ISREG(st.st_mode) && st.st_dev == madeDevice[slot] && st.st_ino == madeInode[slot];
}

// Removes every file this run made, the lock last, then ends the run with the default action
// of the signal; a name that holds another file now is left, and the console says so. Only
// calls that are safe inside a signal handler.
static void endOnSignal(int signalNumber)
{
    static char path[pathBytes];
    static char line[pathBytes + 100];
    if (openDataFile >= 0) close(openDataFile);
    for (int slot = dataNameCount - 1; slot >= 0; slot--) {
        if (!madeByThisRun[slot]) continue;
        slotPath(path, slot);
        int standing = standsMade(slot, path);
        if (standing == 1) {
            unlink(path);
        } else if (standing == 0) {
            int length = 0;
            const char* const parts[] = {leftFront, path, leftBack};
            for (const char* part : parts)
                for (const char* c = part; *c != '\0'; c++) line[length++] = *c;
            if (write(STDOUT_FILENO, line, length) != length) {
                // a console that takes no line: the name is left all the same
            }
        }
    }
    endBySignal(signalNumber);
}

// Every signal that ends the run (endingSignals): while a file is being made or removed a
// sent signal waits for that to finish, so that the table is right when it is acted on; a
// fault of the program's own cannot wait.
static void onEndingSignal(int signalNumber, siginfo_t* info, void*)
{
    if (signalsHeld && !faultSignal(signalNumber, info)) {
        heldSignal = signalNumber;
        return;
    }
    endOnSignal(signalNumber);
}

static void holdSignals()
{
    signalsHeld = 1;
}

static void releaseSignals()
{
    signalsHeld = 0;
    if (heldSignal != 0) endOnSignal(heldSignal);
}

// Opens testFile as it stands (never creating it), with the descriptor known to the handler.
// The file of a slot this run made must still be that file, with no other name: otherwise it
// is closed again untouched and -2 returned (with EEXIST).
static int openData(int flags)
{
    int fd = open(testFile, flags);
    if (fd == -1) return fd;
    if (currentSlot >= 0 && madeByThisRun[currentSlot]) {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
            st.st_dev != madeDevice[currentSlot] || st.st_ino != madeInode[currentSlot]) {
            close(fd);
            errno = EEXIST;
            return -2;
        }
    }
    openDataFile = fd;
    return fd;
}

// Closes the data file open in handle.
static void closeData()
{
    openDataFile = -1;
    close(handle);
}

// Removes the file of a slot when this run made it and its name still holds it; a name that
// holds another file now is left, saying so.
static void removeMade(int slot)
{
    if (!madeByThisRun[slot]) return;
    nameSlot(slot);
    holdSignals();
    int standing = standsMade(slot, testFile);
    if (standing == 1) unlink(testFile);
    madeByThisRun[slot] = 0;
    releaseSignals();
    if (standing == 0) both("%s%s%s", leftFront, testFile, leftBack);
}

// Removes every data file this run made and then its folder lock.
static void removeMadeFiles()
{
    for (int slot = dataNameCount - 1; slot > lockSlot; slot--) removeMade(slot);
    removeMade(lockSlot);
    holdsDataFolder = false;
}

// Ends an early-stopped run: the data files are gone, the buffers are freed, status 0 (or
// refusedStatus after a taken name, resultsFailureStatus after a data file failed).
[[noreturn]] static void stopRun()
{
    removeMadeFiles();
    freeBuffers();
    std::fflush(nullptr);
    std::exit(earlyStopStatus);
}

// ---- Decisions --------------------------------------------------------------------------

int longestDirectory(int extraNameLength)
{
    int longestName = extraNameLength > longestDataName ? extraNameLength : longestDataName;
    return pathBytes - 1 - 1 - longestName;  // the appended "/" and the terminating zero
}

int readOptions(int argc, char* argv[], int extraNameLength)
{
    for (int i = 1; i + 1 < argc && i <= 3; i += 2) {
        const char* option = argv[i];
        const char* given = argv[i + 1];
        switch (option[0]) {
        case 'F':
        case 'f': {
            while (*given == ' ' || (*given >= '\t' && *given <= '\r')) given++;
            int length = 0;
            while (given[length] != '\0' && given[length] != ' ' &&
                   !(given[length] >= '\t' && given[length] <= '\r'))
                length++;
            if (length == 0) break;  // no directory named: the option is ignored
            if (length > longestDirectory(extraNameLength)) return length;
            std::memcpy(filePath, given, length);
            filePath[length] = '/';
            filePath[length + 1] = '\0';
            break;
        }
        case 'M':
        case 'm': {
            long megabytes = std::strtol(given, nullptr, 10);
            if (megabytes > INT_MAX / 2) megabytes = INT_MAX / 2;  // keeps the doubling defined
            if (megabytes > 0) fileMB = static_cast<int>(megabytes);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

FreeSpace freeSpaceOf(double fragmentSize, double blocks, double freeBlocks)
{
    FreeSpace space;
    space.totalMB = fragmentSize * blocks / 1048576;
    space.freeMB = fragmentSize * freeBlocks / 1048576;
    space.usedMB = space.totalMB - space.freeMB;
    return space;
}

bool enoughSpace(const FreeSpace& space)
{
    return !(space.freeMB < enoughFreeMB);
}

int randomBlock(int r, int regionMB)
{
    int k = static_cast<int>(regionMB * 1024.0 * (r * (1.0 / 2147483648.0)));
    if (k == randBlocks) k = k - 1;
    return k;
}

bool lockLeftBehind(const char* content)
{
    char host[256], thisHost[256];
    long pid;
    char end;
    if (std::sscanf(content, "%255s %ld%c", host, &pid, &end) != 3 || end != '\n') return false;
    if (gethostname(thisHost, sizeof thisHost) != 0) return false;
    thisHost[sizeof thisHost - 1] = '\0';
    if (std::strcmp(host, thisHost) != 0 || pid <= 0 || pid > INT_MAX) return false;
    if (pid == getpid()) return true;  // this process has made no lock yet: an earlier one did
    return kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// ---- Data file routines -----------------------------------------------------------------

// O_DIRECT while this program measures the medium, nothing while the page cache is in use.
static int directFlag()
{
    return (directIO && useCache == 0) ? O_DIRECT : 0;
}

// Says why an O_DIRECT open failed when the file system refused direct I/O itself.
static void explainOpen(int flags, int error)
{
    if ((flags & O_DIRECT) != 0 && error == EINVAL) both("%s", directRefusedText);
}

// The line after a data file's failure message, on both: the file and the system's reason.
// The run then ends with resultsFailureStatus.
static void sayDataFailure(const char* reason)
{
    both(" Data file %s: %s\n\n", testFile, reason);
    if (earlyStopStatus == 0) earlyStopStatus = resultsFailureStatus;
}

// The reason a transfer of size bytes that returned done failed: the system's, or for a
// short write the one the rest of it meets (a full disk says so only then).
static const char* transferReason(ssize_t done, int error, int size, bool writing)
{
    if (done < 0) return std::strerror(error);
    if (!writing) return "it ends before the bytes written to it";
    ssize_t rest = write(handle, dataOut + done, static_cast<size_t>(size - done));
    if (rest < 0) return std::strerror(errno);
    return "the file system took only part of a write";
}

// Failure of writeFile or readFile: the message and the reason on both, the results file
// closed, the data file closed when it was open, one key awaited. Returns 0 for the routine
// to return.
static int routineFailure(const char* consoleText, const char* resultsText, bool fileOpen,
                          int flags, int error, const char* reason)
{
    std::printf("%s", consoleText);
    if (outfile != nullptr) std::fputs(resultsText, outfile);
    sayDataFailure(reason);
    if (!fileOpen) explainOpen(flags, error);
    closeResults();
    if (fileOpen) closeData();
    pressEnter();
    return 0;
}

static const char* const otherRunsFile = "a file that another run may be using";
static const char* const unexamined = "something that cannot be examined";

// What stands at a taken name, unless it is a regular file of this user with one link, which
// an earlier run of this program may have left (then null).
static const char* foreignKind(const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (!S_ISREG(st.st_mode)) return "a special file";
    if (st.st_uid != geteuid()) return "a file of another user";
    if (st.st_nlink != 1) return "a file with more than one link";
    return nullptr;
}

// A data file name that stands taken: what it is taken by, or null when it is a data file
// that an earlier run left and this run holds the folder (so no other run can be using it),
// or when the name is free again.
static const char* takenBy(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? nullptr : unexamined;
    const char* kind = foreignKind(st);
    if (kind == nullptr && !holdsDataFolder) kind = otherRunsFile;
    return kind;
}

// A data file this run made is no longer at its name (another file, or a second name of one,
// was put there): the run stops, leaving the name as it is.
static int refuseSwapped()
{
    both("\n Data file %s is no longer the file this run made, which is left untouched - Exit\n\n",
         testFile);
    if (currentSlot >= 0) madeByThisRun[currentSlot] = 0;
    earlyStopStatus = refusedStatus;
    closeResults();
    pressEnter();
    return 0;
}

// The run stops at a taken name: the message on both, the results file closed, one key.
static int refuseTaken(const char* path, const char* taken)
{
    both("\n Data file name %s is taken by %s, which is left untouched - Exit\n\n", path, taken);
    earlyStopStatus = refusedStatus;
    closeResults();
    pressEnter();
    return 0;
}

// A file system that refuses direct I/O refuses it only after the open has made the file:
// an empty regular file of this user with one link at the name is the one this open made
// (the folder lock keeps other runs out), so it is recorded to be removed with the others.
static void keepRefusedDirect()
{
    struct stat st;
    if (currentSlot < 0 || !holdsDataFolder || lstat(testFile, &st) != 0) return;
    if (foreignKind(st) == nullptr && st.st_size == 0) {
        madeDevice[currentSlot] = st.st_dev;
        madeInode[currentSlot] = st.st_ino;
        madeByThisRun[currentSlot] = 1;
    }
}

// Creates testFile exclusively, never through a link, and records it as made by this run.
// A data file left by an earlier run is removed and made again; anything else at the name
// is refused and left as it is. Returns the descriptor, -1 with errno set, or -2 refused.
static int createData(int flags)
{
    for (int attempt = 0;; attempt++) {
        holdSignals();
        int fd = open(testFile, flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        int error = errno;
        struct stat made;
        if (fd != -1) {
            openDataFile = fd;
            if (currentSlot >= 0) {
                if (fstat(fd, &made) != 0) made = {};
                madeDevice[currentSlot] = made.st_dev;
                madeInode[currentSlot] = made.st_ino;
                madeByThisRun[currentSlot] = 1;
            }
        }
        releaseSignals();
        if (fd == -1 && error == EINVAL && (flags & O_DIRECT) != 0) keepRefusedDirect();
        if (fd != -1 || error != EEXIST) {
            errno = error;
            return fd;
        }
        const char* taken = takenBy(testFile);
        if (taken == nullptr && attempt > 0) taken = otherRunsFile;
        if (taken != nullptr) {
            refuseTaken(testFile, taken);
            return -2;
        }
        if (unlink(testFile) != 0 && errno != ENOENT) {
            refuseTaken(testFile, "a file that cannot be removed");
            return -2;
        }
    }
}

int writeFile(int count, int len)
{
    if (largeFile) start_time();
    int flags = O_WRONLY | directFlag();
    handle = createData(flags);
    if (handle == -2) return 0;
    if (handle == -1) {
        int error = errno;
        return routineFailure(cannotWriteConsole, cannotWriteText, false, flags, error,
                              std::strerror(error));
    }
    for (int i = 0; i < count; i++) {
        ssize_t done = write(handle, dataOut, len);
        if (done != static_cast<ssize_t>(len))
            return routineFailure(writeErrorText, writeErrorText, true, 0, 0,
                                  transferReason(done, errno, len, true));
    }
    closeData();
    if (largeFile) end_time();
    return 1;
}

int readFile(int count, int size)
{
    if (largeFile) start_time();
    int flags = O_RDONLY | O_NOFOLLOW | directFlag();
    handle = openData(flags);
    if (handle == -2) return refuseSwapped();
    if (handle == -1) {
        int error = errno;
        return routineFailure(cannotReadText, cannotReadText, false, flags, error,
                              std::strerror(error));
    }
    for (int i = 0; i < count; i++) {
        // fewer bytes than asked were never read: as much an error as a failed read
        ssize_t done = read(handle, dataIn, size);
        if (done != static_cast<ssize_t>(size))
            return routineFailure(readErrorText, readErrorText, true, 0, 0,
                                  transferReason(done, errno, size, false));
    }
    closeData();
    if (largeFile) end_time();
    return 1;
}

// ---- Large-file and cached tests --------------------------------------------------------

void nameLargeFile(int i)
{
    nameSlot(firstLargeSlot + i);
}

// Removes the three large files, those of them that this run made.
static void removeLargeFiles()
{
    for (int i = 0; i < 3; i++) removeMade(firstLargeSlot + i);
}

// One row: three files of fileMB megabytes written, then read back, then removed.
static void largeFilePass()
{
    both("%4d", fileMB);
    for (int i = 0; i < 3; i++) {
        nameLargeFile(i);
        if (!writeFile(fileMB, dataSize)) {
            removeLargeFiles();
            stopRun();
        }
        mbps = fileMegabytesPerSecond(transferMegabytes(fileMB, dataSize), secs);
        value(" %8.2f", mbps);
    }
    for (int i = 0; i < 3; i++) {
        nameLargeFile(i);
        if (!readFile(fileMB, dataSize)) {
            removeLargeFiles();
            stopRun();
        }
        mbps = fileMegabytesPerSecond(transferMegabytes(fileMB, dataSize), secs);
        value(" %8.2f", mbps);
        std::fflush(outfile);
    }
    both("\n");
    removeLargeFiles();
}

// Two passes: fileMB as set, then twice that.
static void largeFileTest()
{
    both("                        MBytes/Second\n");
    both("  MB   Write1   Write2   Write3    Read1    Read2    Read3\n\n");
    largeFilePass();
    fileMB = fileMB * 2;
    largeFilePass();
}

// One more 8 MB pass with the page cache in use.
static void cachedTest()
{
    useCache = 1;
    fileMB = 8;
    both(" Cached\n");
    largeFilePass();
    both("\n");
}

// ---- Random-access test -----------------------------------------------------------------

// A failure inside the random test: the data file removed, the message and the reason on
// both, one key.
[[noreturn]] static void randomFailure(const char* text, const char* reason)
{
    closeData();
    removeMade(randomSlot);
    both("%s", text);
    sayDataFailure(reason);
    pressEnter();
    stopRun();
}

void randomRegion(int megabytes, bool writing)
{
    start_time();
    int batches = 0;
    do {
        for (int j = 0; j < accessesPerBatch; j++) {
            randPos = randomBlock(std::rand(), megabytes);
            lseek(handle, static_cast<off_t>(randPos) * blockSize, SEEK_SET);
            if (writing) {
                ssize_t done = write(handle, dataOut, blockSize);
                if (done != static_cast<ssize_t>(blockSize))
                    randomFailure("\n  Error writing file randomly\n\n",
                                  transferReason(done, errno, blockSize, true));
            } else {
                ssize_t done = read(handle, dataIn, blockSize);
                if (done != static_cast<ssize_t>(blockSize))
                    randomFailure("\n  Error reading file randomly\n\n",
                                  transferReason(done, errno, blockSize, false));
            }
        }
        end_time();
        batches = batches + 1;
    } while (secs < 1.0);
    value(writing ? "%9.2f" : "%9.3f", millisecondsPerAccess(secs, batches));
}

// Sharepacer's open of one region: read-only or write-only, each transfer synchronous.
static void openRegion(bool writing)
{
    handle = openData((writing ? O_WRONLY : O_RDONLY) | O_SYNC | O_NOFOLLOW);
    if (handle == -2) {
        refuseSwapped();
        stopRun();
    }
    if (handle == -1) {
        int error = errno;
        removeMade(randomSlot);
        both(writing ? "\n  Cannot open %s for writing\n\n" : "\n  Cannot open %s for reading\n\n",
             testFile);
        sayDataFailure(std::strerror(error));
        pressEnter();
        stopRun();
    }
}

// Random 1 KB reads, then writes, within the first 4, 8 and 16 MB of a 16 MB file.
static void randomTest(const FileProgram& program)
{
    both(" Random         Read                       Write\n");
    both(" From MB        4        8       16        4        8       16\n");
    both(" msecs  ");
    fileMBrand = 16;
    randBlocks = 16384;
    blockSize = 1024;
    if (program.directIO) useCache = 0;
    std::srand(123);
    std::snprintf(partFile, sizeof partFile, "zzztestz%d", 7);
    nameSlot(randomSlot);
    if (!writeFile(fileMBrand, dataSize)) {
        removeMade(randomSlot);
        stopRun();
    }

    if (!program.randomSyncOpens) {
        int flags = O_RDWR | O_DIRECT | O_NOFOLLOW;
        handle = openData(flags);
        if (handle == -2) {
            refuseSwapped();
            stopRun();
        }
        if (handle == -1) {
            int error = errno;
            std::puts(" Cannot open data file for reading and writing");
            if (outfile != nullptr)
                std::fputs(" Cannot open data file for reading and  writing\n\n", outfile);
            sayDataFailure(std::strerror(error));
            explainOpen(flags, error);
            closeResults();
            removeMade(randomSlot);
            pressEnter();
            stopRun();
        }
    }
    for (int phase = 0; phase < 2; phase++) {
        bool writing = phase == 1;
        for (int megabytes : regionMB) {
            if (program.randomSyncOpens) openRegion(writing);
            randomRegion(megabytes, writing);
            if (program.randomSyncOpens) closeData();
        }
    }
    if (!program.randomSyncOpens) closeData();
    removeMade(randomSlot);
    both("\n\n");
}

// ---- Small-file test --------------------------------------------------------------------

// Names small file number (1000 to 1199) in testFile.
static void setSmallName(int number)
{
    nameSlot(firstSmallSlot + number - firstSmallNumber);
}

// A failure in the small-file test: every file of the test that this run made is removed.
[[noreturn]] static void smallFailure()
{
    for (int n = firstSmallNumber; n < firstSmallNumber + smallFiles; n++)
        removeMade(firstSmallSlot + n - firstSmallNumber);
    stopRun();
}

// Megabytes of the 200 files of size s.
static double smallMegabytes(int s)
{
    return transferMegabytes(static_cast<double>(smallKB[s]) * smallFiles, smallSize);
}

void smallFileSize(int s, SmallFileTimes& times)
{
    int bytes = smallKB[s] * smallSize;

    start_time();
    for (int n = firstSmallNumber; n < firstSmallNumber + smallFiles; n++) {
        setSmallName(n);
        if (!writeFile(1, bytes)) smallFailure();
    }
    end_time();
    times.write[s] = secs;
    value("%9.2f", fileMegabytesPerSecond(smallMegabytes(s), secs));

    start_time();
    for (int n = firstSmallNumber; n < firstSmallNumber + smallFiles; n++) {
        setSmallName(n);
        if (!readFile(1, bytes)) smallFailure();
    }
    end_time();
    times.read[s] = secs;

    start_time();
    for (int n = firstSmallNumber; n < firstSmallNumber + smallFiles; n++)
        removeMade(firstSmallSlot + n - firstSmallNumber);
    end_time();
    times.remove[s] = secs;
}

void smallFileRows(const SmallFileTimes& times, char* text, int size)
{
    char readRate[3][14], writeTime[3][14], readTime[3][14], deleteTime[14];
    double longestDelete = 0;
    for (int s = 0; s < 3; s++) {
        std::snprintf(readRate[s], sizeof readRate[s], "%9.2f",
                      fileMegabytesPerSecond(smallMegabytes(s), times.read[s]));
        std::snprintf(writeTime[s], sizeof writeTime[s], "%9.2f",
                      millisecondsPerFile(times.write[s], smallFiles));
        std::snprintf(readTime[s], sizeof readTime[s], "%9.2f",
                      millisecondsPerFile(times.read[s], smallFiles));
        if (times.remove[s] > longestDelete) longestDelete = times.remove[s];
    }
    std::snprintf(deleteTime, sizeof deleteTime, "%9.3f", longestDelete);
    std::snprintf(text, size, "%s%s%s\n ms/file%s%s%s%s%s%s%s\n", readRate[0], readRate[1],
                  readRate[2], writeTime[0], writeTime[1], writeTime[2], readTime[0],
                  readTime[1], readTime[2], deleteTime);
}

// 200 files of 4, 8 and 16 KB each written, read and deleted, each set timed as a whole.
static void smallFileTest()
{
    std::printf(" WARNING, writing small files can take many seconds\n\n");
    both(" 200 Files      Write                      Read                  Delete\n");
    both(" File KB        4        8       16        4        8       16     secs\n");
    both(" MB/sec ");
    largeFile = 0;

    SmallFileTimes times{};
    for (int s = 0; s < 3; s++) {
        smallFileSize(s, times);
        if (s < 2) sleep(5);
    }
    char rows[200];
    smallFileRows(times, rows, sizeof rows);
    both("%s", rows);
}

// ---- The run ----------------------------------------------------------------------------

// The directory line and the free-space check; ends the run when the space is unknown or
// less than enoughFreeMB.
static void checkDirectory(const FileProgram& program)
{
    static char currentPath[pathBytes];
    const char* path = filePath;
    if (filePath[0] != '\0') {
        both(" Selected File Path: \n %s\n", filePath);
    } else if (getcwd(currentPath, sizeof currentPath) != nullptr) {
        both(" Current Directory Path: %s\n", currentPath);
        path = currentPath;
    } else {
        both(" Current Directory Path not available\n");
        path = nullptr;
    }

    struct statvfs fs;
    const char* stop = nullptr;
    if (path == nullptr || statvfs(path, &fs) != 0) {
        stop = " Free Disk Space not available - Exit\n";
    } else {
        FreeSpace space = freeSpaceOf(static_cast<double>(fs.f_frsize),
                                      static_cast<double>(fs.f_blocks),
                                      static_cast<double>(fs.f_bfree));
        both(" Total MB %7.0f, Free MB %7.0f, Used MB %7.0f\n\n", space.totalMB, space.freeMB,
             space.usedMB);
        std::fflush(outfile);
        if (!enoughSpace(space)) stop = " Not Enough Free Disk Space - Exit\n";
    }
    if (stop != nullptr) {
        both("%s", stop);
        closeResults();
        freeBuffers();
        pressEnter();
        std::exit(0);
    }
}

// Claims the data folder for the run: the lock file, created exclusively and never through
// a link, holds "host pid" of this run. A lock that an ended process of this host left is
// removed and made again; any other lock stops the run, which touches nothing. When the
// folder takes no lock at all the run goes on without it (its first data file then fails
// as it would have), and no earlier data file is removed.
static void takeDataFolder()
{
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0) std::strcpy(host, "?");
    host[sizeof host - 1] = '\0';
    nameSlot(lockSlot);
    for (int attempt = 0;; attempt++) {
        holdSignals();
        int fd = open(testFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        int error = errno;
        if (fd != -1) {
            struct stat made;
            if (fstat(fd, &made) != 0) made = {};
            madeDevice[lockSlot] = made.st_dev;
            madeInode[lockSlot] = made.st_ino;
            madeByThisRun[lockSlot] = 1;
        }
        releaseSignals();
        if (fd != -1) {
            char text[300];
            int length = std::snprintf(text, sizeof text, "%s %ld\n", host, static_cast<long>(getpid()));
            if (write(fd, text, length) != length) {
                // a lock that does not say whose it is still keeps the folder
            }
            close(fd);
            holdsDataFolder = true;
            return;
        }
        if (error != EEXIST) return;

        struct stat st;
        if (lstat(testFile, &st) != 0) {
            if (errno == ENOENT && attempt < 2) continue;  // the other run has just ended
            refuseTaken(testFile, unexamined);
            stopRun();
        }
        const char* kind = foreignKind(st);
        if (kind != nullptr) {
            refuseTaken(testFile, kind);
            stopRun();
        }
        char content[300] = "";
        struct stat lockRead = {};
        int in = open(testFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (in != -1) {
            ssize_t got = read(in, content, sizeof content - 1);
            content[got > 0 ? got : 0] = '\0';
            if (fstat(in, &lockRead) != 0) lockRead.st_ino = 0;
            close(in);
        }
        // removed only while the name still holds the lock that was read: a run that took the
        // folder meanwhile keeps its own
        if (attempt == 0 && lockLeftBehind(content) && lstat(testFile, &st) == 0 &&
            st.st_ino == lockRead.st_ino && st.st_dev == lockRead.st_dev && unlink(testFile) == 0)
            continue;

        char holder[256];
        long pid;
        if (std::sscanf(content, "%255s %ld", holder, &pid) == 2)
            both("\n Another run makes its data files here: %s names process %ld on %s; "
                 "if that run has ended, remove it - Exit\n\n", testFile, pid, holder);
        else
            both("\n Another run makes its data files here: %s is there; "
                 "if that run has ended, remove it - Exit\n\n", testFile);
        earlyStopStatus = refusedStatus;
        closeResults();
        pressEnter();
        stopRun();
    }
}

// The two buffers, aligned to the page size where direct I/O needs it.
static void allocateBuffers(const FileProgram& program)
{
    std::size_t page = static_cast<std::size_t>(getpagesize());
    uadataIn = static_cast<unsigned char*>(std::malloc(page + dataSize));
    uadataOut = static_cast<unsigned char*>(std::malloc(page + dataSize));
    if (uadataIn == nullptr || uadataOut == nullptr) {
        both(" Cannot allocate memory\n");
        closeResults();
        freeBuffers();
        pressEnter();
        std::exit(0);
    }
    dataIn = uadataIn;
    dataOut = uadataOut;
    if (program.directIO) {
        auto align = [page](unsigned char* p) {
            std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
            return p + ((page - a % page) % page);
        };
        dataIn = align(uadataIn);
        dataOut = align(uadataOut);
    }
}

// dataIn all zero; dataOut counting 32-bit words 0, 1, 2, ...
static void fillBuffers()
{
    int words = dataSize / 4;
    for (int i = 0; i < words; i++) {
        std::uint32_t zero = 0;
        std::uint32_t count = static_cast<std::uint32_t>(i);
        std::memcpy(dataIn + 4 * i, &zero, 4);
        std::memcpy(dataOut + 4 * i, &count, 4);
    }
}

int runFileProgram(const FileProgram& program, int argc, char* argv[])
{
    directIO = program.directIO;
    cannotWriteConsole = program.cannotWriteConsole;
    std::snprintf(version, sizeof version, "%s", program.version);

    // ---- Command line and results file ----
    int refused = readOptions(argc, argv, program.extraNameLength);
    if (refused != 0) {
        // refused before any file is made: the data file names would not fit
        std::printf("\n Directory name of %d characters is too long, at most %d are allowed\n\n",
                    refused, longestDirectory(program.extraNameLength));
        pressEnter();
        std::exit(0);
    }
    outfile = program.openResults();

    std::printf("\n");
    getDetails();
    allocateBuffers(program);

    // ---- Heading, directory and free space ----
    std::fprintf(outfile, " #####################################################\n\n");
    echoDetails(" ##########################################");
    local_time();
    std::printf("    %s %s %s \n", program.title, version, timeday);
    std::fprintf(outfile, "   %s %s %s \n", program.title, version, timeday);
    std::fflush(outfile);
    checkDirectory(program);

    // ---- Tests ----
    nameDataFiles();
    catchEndingSignals(onEndingSignal);
    takeDataFolder();
    fillBuffers();
    largeFileTest();
    if (program.cachedTest) {
        cachedTest();
    } else {
        both("\n");
    }
    randomTest(program);
    smallFileTest();
    removeMadeFiles();  // the lock: every data file is gone

    // ---- Report end, system description and closing prompt ----
    both("\n");
    std::fflush(stdout);
    std::fflush(outfile);
    local_time();
    std::fprintf(outfile, "\n                End of test %s\n", timeday);
    constexpr DetailsLayout details = {" SYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n", "%s \n",
                                       "\nFrom File /proc/version\n", "%s \n", "\n"};
    reportDetails(outfile, details);
    askAdditional(outfile, program.resultsName,
                  "\n Type additional information to include in %s - Press Enter\n",
                  " Additional information - %s\n", keyInput != nullptr ? keyInput : stdin);

    freeBuffers();
    std::fflush(outfile);
    closeResults();
    return 1;
}
