// The results file of a run: a stream whose writes go straight to an appending descriptor
// that holds the file's lock, so that the first failed write is kept with its reason; at the
// end a failed report is cut off again and the run's exit status says so.
#include "resultsfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

ResultsFile* runResults = nullptr;
static bool runResultsFailed = false;

void resultsOpenFailure(const OpenFailureForm& form, const ResultsFile& failed)
{
    if (form.firstLine != nullptr) std::puts(form.firstLine);
    failed.sayOpenFailure();
    if (form.secondLine != nullptr) std::puts(form.secondLine);
    std::fflush(stdout);
    if (form.waitForKey) std::getchar();
    std::exit(resultsFailureStatus);
}

// What a file of this mode is, where it is not a regular file.
static const char* notRegularKind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

void ResultsFile::sayOpenFailure() const
{
    const char* name = fileName != nullptr ? fileName : "";
    if (refusedKind != nullptr)
        std::printf(" Results file %s: %s, not a regular file\n", name, refusedKind);
    else
        std::printf(" Results file %s: %s\n", name, std::strerror(openError != 0 ? openError : EIO));
}

// ---- The stream over the descriptor --------------------------------------------------

// Writes all of data, or keeps the reason it could not; after a failure nothing more is
// written, so the file never holds a report with a gap.
static ssize_t sinkWrite(void* cookie, const char* data, size_t size)
{
    auto* sink = static_cast<ResultsFile::Sink*>(cookie);
    if (sink->error != 0) return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(sink->fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            sink->error = n < 0 ? errno : EIO;
            return 0;  // the stream marks itself in error
        }
    }
    return static_cast<ssize_t>(size);
}

static ssize_t sinkRead(void* cookie, char* data, size_t size)
{
    auto* sink = static_cast<ResultsFile::Sink*>(cookie);
    ssize_t n;
    do {
        n = read(sink->fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

static int sinkSeek(void* cookie, off64_t* offset, int whence)
{
    auto* sink = static_cast<ResultsFile::Sink*>(cookie);
    off_t at = lseek(sink->fd, static_cast<off_t>(*offset), whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

// The descriptor outlives the stream: ResultsFile::close still cuts the file through it.
static int sinkClose(void*)
{
    return 0;
}

// ---- Opening and closing -------------------------------------------------------------

// A descriptor that is not the regular file the results go to: closed, the reason kept.
ResultsOpening ResultsFile::refuse(int fd, int error, const char* kind)
{
    if (fd >= 0) ::close(fd);
    openError = error;
    refusedKind = kind;
    return ResultsOpening::cannotOpen;
}

ResultsOpening ResultsFile::open(const char* name)
{
    close();
    fileName = name;
    openError = 0;
    refusedKind = nullptr;
    // Something other than a regular file at the name (or where its link points) is not opened
    // at all: the open of a device may act on it, and writes to a FIFO are lost.
    struct stat status;
    if (stat(name, &status) == 0 && !S_ISREG(status.st_mode))
        return refuse(-1, 0, notRegularKind(status.st_mode));
    // not blocking on a FIFO put there since, nor taking a terminal as the controlling one
    int fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return refuse(-1, errno, nullptr);
    if (fstat(fd, &status) != 0) return refuse(fd, errno, nullptr);
    if (!S_ISREG(status.st_mode)) return refuse(fd, 0, notRegularKind(status.st_mode));
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(fd, errno, nullptr);
    // A file system without locks (flock refused for any other reason) runs unlocked.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return ResultsOpening::inUse;
    }
    sink.fd = fd;
    sink.error = 0;
    cookie_io_functions_t functions = {sinkRead, sinkWrite, sinkSeek, sinkClose};
    stream = fopencookie(&sink, "a+", functions);
    if (stream == nullptr) {
        sink.fd = -1;
        return refuse(fd, errno != 0 ? errno : ENOMEM, nullptr);
    }
    startLength = status.st_size;
    return ResultsOpening::opened;
}

// Ends the run with resultsFailureStatus when its results file failed; the file is closed
// first where the run ends without closing it (exit from anywhere).
static void endRunWithResults()
{
    if (runResults != nullptr) runResults->close();
    if (!runResultsFailed) return;
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(resultsFailureStatus);
}

bool ResultsFile::openForRun(const char* name)
{
    ResultsOpening opening = open(name);
    if (opening == ResultsOpening::inUse) {
        std::printf(" Results file %s is in use by another run\n", name);
        std::fflush(stdout);
        std::exit(resultsFailureStatus);
    }
    if (opening != ResultsOpening::opened) return false;
    static bool endRegistered = false;
    if (!endRegistered) endRegistered = std::atexit(endRunWithResults) == 0;
    runResults = this;
    return true;
}

ResultsFile::ResultsFile(const char* name, const OpenFailureForm& failure)
{
    if (!openForRun(name)) resultsOpenFailure(failure, *this);
}

bool ResultsFile::close()
{
    if (stream == nullptr) return true;
    const bool ofTheRun = this == runResults;
    if (ofTheRun) runResults = nullptr;  // both() writes to the console alone from now on
    bool streamFailed = std::ferror(stream) != 0;
    if (std::fclose(stream) != 0) streamFailed = true;  // the last flush
    stream = nullptr;
    int error = sink.error;
    if (streamFailed && error == 0) error = EIO;
    if (error == 0) {
        // a network file system may say only at a close what it could not store: close a
        // copy of the descriptor first, so that the file can still be cut back
        int copy = dup(sink.fd);
        if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) error = errno;
    }
    int cutError = 0;
    if (error != 0 && ftruncate(sink.fd, startLength) != 0) cutError = errno;
    ::close(sink.fd);  // releases the lock
    sink.fd = -1;
    if (error == 0) return true;

    std::printf(" Cannot write results file %s: %s\n", fileName, std::strerror(error));
    if (cutError == 0)
        std::printf(" The file is left as it was before this run\n");
    else
        std::printf(" It could not be cut back to its earlier reports: %s\n",
                    std::strerror(cutError));
    std::fflush(stdout);
    if (ofTheRun) runResultsFailed = true;
    return false;
}

bool closeRunResults()
{
    return runResults == nullptr || runResults->close();
}

void both(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    if (runResults == nullptr) return;
    va_start(args, format);
    std::vfprintf(runResults->get(), format, args);
    va_end(args);
}
