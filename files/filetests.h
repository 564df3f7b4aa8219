// File speed tests shared by platterpacer (a local drive) and sharepacer (a network share):
// the block routines, the large-file, cached, random-access and small-file tests, the
// command line, the directory and free-space steps and the run that ties them together.
#pragma once

#include <cstdio>

// ---- What one program does differently --------------------------------------------------

// Settings of one file program; each program's own source defines its table.
struct FileProgram {
    const char* title;           // "Platterpacer" or "Sharepacer", in the title lines
    const char* version;         // the build label
    const char* resultsName;     // the results file named by the closing prompt
    bool directIO;               // O_DIRECT transfers (outside the cached test), aligned buffers
    bool cachedTest;             // the 8 MB pass through the page cache
    bool randomSyncOpens;        // random test: O_SYNC opens per region, else one O_DIRECT open
    const char* cannotWriteConsole;  // console text when a data file cannot be made
    int extraNameLength;         // longest name besides the data files made from filePath
    FILE* (*openResults)();      // opens the results file, or ends the run
};

// ---- State of the tests -----------------------------------------------------------------

constexpr int pathBytes = 4096;        // size of filePath, testFile and logPath
constexpr int longestDataName = 13;    // "zzztestz71199" and "zzztestz7rand"
constexpr int refusedStatus = 2;       // exit status when a data file name or the folder is taken
constexpr double enoughFreeMB = 60;    // less free space than this stops the run

extern int fileMB;
extern int dataSize;
extern int smallSize;
extern int largeFile;
extern int useCache;
extern int fileMBrand;
extern int randBlocks;
extern int blockSize;
extern int randPos;
extern int handle;
extern unsigned char* uadataIn;
extern unsigned char* uadataOut;
extern unsigned char* dataIn;
extern unsigned char* dataOut;
extern char filePath[pathBytes];
extern char testFile[pathBytes];
extern char partFile[10];
extern double mbps;
extern FILE* outfile;
extern bool directIO;                   // this program's transfers use O_DIRECT
extern const char* cannotWriteConsole;  // console copy of the write-open failure
extern FILE* keyInput;                  // where " Press Enter" waits for its key (null: stdin)
extern char version[30];
extern bool holdsDataFolder;  // this run holds the folder lock: its own leftovers may go
extern int earlyStopStatus;   // exit status of an early stop: 0, or refusedStatus

// ---- Decisions, kept apart so that they can be tested -----------------------------------

// The options at positions 1-2 and 3-4. Returns 0 when accepted; otherwise the most
// characters the F directory may have (its name does not fit the file names).
int readOptions(int argc, char* argv[], int extraNameLength);
// Longest F directory whose data file names (and extra name) fit the name buffers.
int longestDirectory(int extraNameLength);

// Space of a file system in MB: all blocks, all free blocks (reserved ones included), used.
struct FreeSpace {
    double totalMB;
    double freeMB;
    double usedMB;
};
FreeSpace freeSpaceOf(double fragmentSize, double blocks, double freeBlocks);
// True when the tests may run: at least enoughFreeMB free.
bool enoughSpace(const FreeSpace& space);

// Block index of one random access within the first regionMB megabytes of the file.
int randomBlock(int r, int regionMB);

// True when the text of a folder lock ("host pid") names this host and a process that no
// longer runs: the lock was left by a run that was killed.
bool lockLeftBehind(const char* content);

// ---- Block routines and tests -----------------------------------------------------------

// Writes testFile, created exclusively, as count blocks of len bytes from dataOut; 1 on
// success, 0 after reporting (a taken name also sets earlyStopStatus to refusedStatus).
int writeFile(int count, int len);
// Reads testFile as count reads of size bytes into dataIn; 1 on success, 0 after reporting.
int readFile(int count, int size);

// Fills the table of data file names in filePath (the folder lock, the large, random and
// small files); partFile is the stem of the random and small names.
void nameDataFiles();
// Names large file i (0 to 2) of the table in testFile: the routines then keep to the file
// that writeFile made there (a reopening that finds another file, or one with a second name,
// is refused).
void nameLargeFile(int i);

// One value of the random-access row: blockSize transfers through handle at random blocks of
// the first megabytes of the file, in batches of accessesPerBatch, until a second has passed;
// prints the milliseconds per access.
void randomRegion(int megabytes, bool writing);

// Seconds of each timed stage of the small-file test, by file size (4, 8, 16 KB).
struct SmallFileTimes {
    double write[3];
    double read[3];
    double remove[3];
};
// The 200 files of size s written, read and deleted in filePath, each stage timed into
// times; prints the write MB/sec value as soon as it is measured.
void smallFileSize(int s, SmallFileTimes& times);
// The rest of the small-file table from its times: the read MB/sec values ending the first
// row, then the ms/file row (write, read) with the longest delete in seconds, as text.
void smallFileRows(const SmallFileTimes& times, char* text, int size);

// The whole run of a file program; returns the exit status of a complete run.
int runFileProgram(const FileProgram& program, int argc, char* argv[]);
