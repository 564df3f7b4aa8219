// The results file of a run: opened for appending and held by one run at a time, every write
// checked, cut back to its earlier reports when this run's report could not be written whole;
// the forms of the open failure and the writer to the console and the results file at once.
#pragma once

#include <cstdio>

// Exit status of a run whose results file could not be opened or written, or was in use by
// another run; also of a run whose data files could not be made, written or read. No program
// ends a normal run with it.
constexpr int resultsFailureStatus = 3;

// ---- The open failure --------------------------------------------------------------------

// What a program says when its results file cannot be opened: each line is written as a line
// (so a line ending in "\n" is followed by an empty one), the first followed by the line that
// names the file and the reason (ResultsFile::sayOpenFailure), then one key is awaited when
// asked, then the program exits with resultsFailureStatus. secondLine may be null.
struct OpenFailureForm {
    const char* firstLine;
    const char* secondLine;
    bool waitForKey;
};
constexpr OpenFailureForm standardOpenFailure = {" Cannot open results file \n", " Press Enter\n",
                                                 true};
constexpr OpenFailureForm livermoreOpenFailure = {" Cannot open results file LLloops.txt\n",
                                                  " Press Enter\n", true};
constexpr OpenFailureForm whetstoneOpenFailure = {"Cannot open results file \n",
                                                  "Press Enter to exit", true};
constexpr OpenFailureForm dhrystoneOpenFailure = {" Can not open Dhry.txt\n", " Press Enter\n",
                                                  true};
// also stridepacer, vectorpacer, the file programs and kitchenview
constexpr OpenFailureForm streampacerOpenFailure = {"Cannot open results file \n", " Press Enter",
                                                    true};
// cubeflight and thermwatch
constexpr OpenFailureForm noWaitOpenFailure = {"Cannot open results file \n", nullptr, false};

class ResultsFile;
// Says the form's lines and failed's reason, waits when the form asks, exits. firstLine null:
// the reason alone before secondLine.
[[noreturn]] void resultsOpenFailure(const OpenFailureForm& form, const ResultsFile& failed);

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
    // Opens name for appending and takes its lock, without those rules of the run. Only a
    // regular file is opened (also through a symbolic link, as the shell's >> would): a FIFO,
    // a device or a socket at the name is refused without being opened for writing.
    ResultsOpening open(const char* name);
    // After an open that failed: " Results file NAME: REASON" on the console.
    void sayOpenFailure() const;
    // Ends the file. True when everything written reached it; otherwise says on the console
    // which file could not be written and why, cuts it back to the length it had when opened
    // and returns false.
    bool close();

    bool isOpen() const { return stream != nullptr; }
    FILE* get() const { return stream; }
    // The descriptor the stream writes through (-1 when closed), for a command that appends
    // its output to the same file.
    int descriptor() const { return sink.fd; }
    const char* name() const { return fileName; }

    // Where the stream's writes go: the descriptor and the first error met.
    struct Sink {
        int fd = -1;
        int error = 0;
    };

private:
    ResultsOpening refuse(int fd, int error, const char* kind);

    FILE* stream = nullptr;
    const char* fileName = nullptr;
    long long startLength = 0;
    int openError = 0;                    // errno of the last failed open, 0 for none
    const char* refusedKind = nullptr;    // what stood at the name in place of a regular file
    Sink sink;
};

// The results file of the run (the last one opened by openForRun) while it is open.
extern ResultsFile* runResults;
// Closes the run's results file where it is open (ResultsFile::close); true when it was
// written whole or is not open.
bool closeRunResults();

// printf to the console and, while the run's results file is open, the same text to it.
void both(const char* format, ...) __attribute__((format(printf, 1, 2)));
