// The results file of a run: opened for appending and held by one run at a time, every write
// checked, cut back to its earlier reports when this run's report could not be written whole;
// the forms of the open failure and the writer to the console and the results file at once.
#pragma once

#include <cstdio>

// Exit status of a run whose results file could not be written, or was in use by another run.
constexpr int resultsFailureStatus = 3;

// ---- The open failure --------------------------------------------------------------------

// What a program says when its results file cannot be opened: each line is written as a line
// (so a line ending in "\n" is followed by an empty one), then one key is awaited when asked,
// then the program exits with the status. secondLine may be null.
struct OpenFailureForm {
    const char* firstLine;
    const char* secondLine;
    bool waitForKey;
    int status;
};
constexpr OpenFailureForm standardOpenFailure = {" Cannot open results file \n", " Press Enter\n",
                                                 true, 0};
constexpr OpenFailureForm livermoreOpenFailure = {" Cannot open results file LLloops.txt\n",
                                                  " Press Enter\n", true, 0};
constexpr OpenFailureForm whetstoneOpenFailure = {"Cannot open results file \n",
                                                  "Press Enter to exit", true, 0};
constexpr OpenFailureForm dhrystoneOpenFailure = {" Can not open Dhry.txt\n", " Press Enter\n",
                                                  true, 1};
// also stridepacer, vectorpacer, the file programs and kitchenview
constexpr OpenFailureForm streampacerOpenFailure = {"Cannot open results file \n", " Press Enter",
                                                    true, 0};
// cubeflight and thermwatch
constexpr OpenFailureForm noWaitOpenFailure = {"Cannot open results file \n", nullptr, false, 0};

[[noreturn]] void resultsOpenFailure(const OpenFailureForm& form);

// ---- The results file --------------------------------------------------------------------

enum class ResultsOpening { opened, cannotOpen, inUse };

class ResultsFile {
public:
    ResultsFile() = default;
    // Opens name as the run's results file (openForRun), or ends the run in the failure form.
    ResultsFile(const char* name, const OpenFailureForm& failure);
    ~ResultsFile() { close(); }
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    // Opens name (which must outlive the file) as the results file of the run: when another
    // run holds it, says so and exits with resultsFailureStatus, touching nothing; when this
    // run's report cannot be written, the run ends with that status however it ends.
    // Returns false when the file cannot be opened.
    bool openForRun(const char* name);
    // Opens name for appending and takes its lock, without those rules of the run.
    ResultsOpening open(const char* name);
    // Ends the file. True when everything written reached it; otherwise says on the console
    // which file could not be written and why, cuts it back to the length it had when opened
    // and returns false.
    bool close();

    bool isOpen() const { return stream != nullptr; }
    FILE* get() const { return stream; }
    const char* name() const { return fileName; }

    // Where the stream's writes go: the descriptor and the first error met.
    struct Sink {
        int fd = -1;
        int error = 0;
    };

private:
    FILE* stream = nullptr;
    const char* fileName = nullptr;
    long long startLength = 0;
    Sink sink;
};

// The results file of the run (the last one opened by openForRun) while it is open.
extern ResultsFile* runResults;
// Closes the run's results file where it is open (ResultsFile::close); true when it was
// written whole or is not open.
bool closeRunResults();

// printf to the console and, while the run's results file is open, the same text to it.
void both(const char* format, ...) __attribute__((format(printf, 1, 2)));
