// Benchmark frame shared by every program: interval timer, date text, system description
// and the steps of the standard run that every program's main takes.
#pragma once

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

#include "resultsfile.h"  // the results file of the run and its open-failure forms

// Bytes read from each /proc file; each block has one more byte for its terminator,
// so a block that the file fills completely still ends inside itself.
constexpr int configBlockBytes = 1024;

extern char configdata[2][configBlockBytes + 1];  // 0: /proc/cpuinfo, 1: /proc/version
extern char timeday[30];                           // asctime text, newline included
extern double startSecs;
extern double theseSecs;
extern double secs;
extern unsigned int millisecs;
extern FILE* info;
extern struct timespec tp1;
extern struct rusage rusage;

// Time source of this build: CPU time of the process or the wall clock.
#if defined(FRAME_TIME_CPU) && FRAME_TIME_CPU
constexpr bool frameUsesCpuTime = true;
#else
constexpr bool frameUsesCpuTime = false;
#endif

int getDetails();
// getDetails reading from the given files; the texts still name the /proc files.
int getDetailsFrom(const char* cpuinfoPath, const char* versionPath);
void local_time();
void getSecs();
void start_time();
void end_time();

// ---- Steps of the standard run -------------------------------------------------------

// True when the first argument begins with N or n: the closing prompt is skipped.
bool promptSkipped(int argc, char* argv[]);

// Console echo of the system description. hashLine null leaves out the line of '#'.
constexpr const char* standardHashLine = "##########################################";
void echoDetails(const char* hashLine = standardHashLine, const char* versionFormat = "%s\n");

// Layout of the system description block appended to a results file.
struct DetailsLayout {
    const char* heading;         // up to and including the cpuinfo heading line
    const char* cpuinfoFormat;   // block 0
    const char* versionHeading;  // the version heading line
    const char* versionFormat;   // block 1
    const char* ending;          // written after block 1
};
constexpr DetailsLayout standardDetails = {
    "SYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n", "%s \n",
    "\nFrom File /proc/version\n", "%s \n", "\n"};
// The memory programs': the standard block with a newline before its heading.
constexpr DetailsLayout memoryDetails = {
    "\nSYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n", "%s \n",
    "\nFrom File /proc/version\n", "%s \n", "\n"};
// Appends the system description and flushes the results file.
void reportDetails(FILE* results, const DetailsLayout& layout = standardDetails);

// Closing prompt: writes the prompt line naming the results file, reads one line of at most
// 1023 characters from input and, when one was read, appends it with entryFormat.
// Returns true when a line was read.
constexpr const char* standardPromptFormat =
    "Type additional information to include in %s - Press Enter\n";
constexpr const char* standardEntryFormat = "Additional information - %s\n";
bool askAdditional(FILE* results, const char* resultsName,
                   const char* promptFormat = standardPromptFormat,
                   const char* entryFormat = standardEntryFormat, FILE* input = stdin);
