// Fuzz target of the file programs' options (F directory, M megabytes), for platterpacer's
// names and for sharepacer's with its second-choice results file: the input split at NUL
// bytes is the argument vector. An accepted directory ends in "/" and leaves room for every
// data file name; a refused one is longer than that; the megabytes stay doubleable.
#include <climits>
#include <cstdint>
#include <cstring>

#include "filetests.h"
#include "fuzzing.h"

static void readAs(FuzzArguments& args, int extraNameLength)
{
    filePath[0] = '\0';
    fileMB = 8;
    int refused = 0;
    if (runStep([&] { refused = readOptions(args.argc(), args.argv(), extraNameLength); }).exited)
        return;
    const int longest = longestDirectory(extraNameLength);
    if (refused != 0) {
        require(refused > longest, "a refused directory is longer than the longest allowed");
    } else if (filePath[0] != '\0') {
        const size_t length = std::strlen(filePath);
        require(length >= 2 && filePath[length - 1] == '/', "the directory ends in /");
        require(static_cast<int>(length) - 1 <= longest, "the data file names fit after it");
        require(std::strpbrk(filePath, " \t\n\v\f\r") == nullptr, "the directory has no blanks");
    }
    require(fileMB >= 1 && fileMB <= INT_MAX / 2, "the file size is doubleable megabytes");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzArguments args("sharepacer", data, size);
    readAs(args, 0);
    readAs(args, static_cast<int>(sizeof "sharepacer.txt" - 1));
    return 0;
}
