// Shared parts of the suite's fuzz targets: the argument vectors, the exit() catcher (the
// fuzz targets are linked with --wrap=exit, so that every call of exit() in the code under
// test comes to __wrap_exit), the rule check and the scratch folder.
#include "fuzzing.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

FuzzArguments::FuzzArguments(const char* program, const uint8_t* data, size_t size)
{
    words.push_back(strdup(program));
    size_t start = 0;
    while (size > 0 && start <= size) {
        const void* nul = std::memchr(data + start, '\0', size - start);
        size_t end = nul != nullptr ? static_cast<const uint8_t*>(nul) - data : size;
        char* word = static_cast<char*>(std::malloc(end - start + 1));
        std::memcpy(word, data + start, end - start);
        word[end - start] = '\0';
        words.push_back(word);
        start = end + 1;
    }
    words.push_back(nullptr);
}

FuzzArguments::~FuzzArguments()
{
    for (char* word : words) std::free(word);
}

// ---- exit() inside a step -----------------------------------------------------------------

static std::jmp_buf stepStart;
static bool inStep = false;
static int exitStatus = 0;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (inStep) {
        inStep = false;
        exitStatus = status;
        std::longjmp(stepStart, 1);
    }
    __real_exit(status);  // the fuzzer's own end
}

StepEnd runStep(const std::function<void()>& step)
{
    if (setjmp(stepStart) != 0) {
        std::fflush(nullptr);
        return {true, exitStatus};
    }
    inStep = true;
    step();
    inStep = false;
    return {false, 0};
}

void require(bool holds, const char* rule)
{
    if (holds) return;
    std::fprintf(stderr, "==%d== ERROR: fuzz target rule broken: %s\n", getpid(), rule);
    std::abort();
}

// ---- Scratch folder -------------------------------------------------------------------------

static std::string scratch;

static void removeScratch()
{
    DIR* dir = opendir(scratch.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const std::string path = scratch + "/" + entry->d_name;
        if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    }
    closedir(dir);
    rmdir(scratch.c_str());
}

const std::string& scratchFolder()
{
    if (scratch.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/suite-fuzz.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        require(mkdtemp(name.data()) != nullptr, "a scratch folder can be made under $TMPDIR");
        scratch = name.data();
        std::atexit(removeScratch);
    }
    return scratch;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "the scratch folder takes files");
    require(size == 0 || std::fwrite(data, 1, size, file) == size, "the scratch file is written");
    require(std::fclose(file) == 0, "the scratch file is closed");
}

// Every fuzz target: the code under test waits for a key after its messages (" Press
// Enter"); its input is empty, so the wait ends at once.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    require(std::freopen("/dev/null", "r", stdin) != nullptr, "standard input is /dev/null");
    return 0;
}
