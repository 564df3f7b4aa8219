// Rules of the thermwatch program that need no shell: the command-line settings, the numbers
// read back from the work files, the check that a sample line in the results file ended and
// the folders a work folder may be made in.
#include "thermwatch_readings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A decimal integer at the start of text (after blanks, trailing text ignored) that fits int.
static bool decimalValue(const char* text, int& value)
{
    char* end;
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

void readArguments(int argc, char* argv[], int& passes, int& seconds)
{
    for (int i = 1; i <= 3 && i < argc; i += 2) {
        int letter = std::toupper(static_cast<unsigned char>(argv[i][0]));
        if ((letter != 'P' && letter != 'S') || i + 1 >= argc) continue;
        int value;
        if (!decimalValue(argv[i + 1], value) || value <= 0) continue;
        if (letter == 'P')
            passes = value;
        else
            seconds = value;
    }
}

long long readNumber(int folder, const char* name)
{
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) return 0;
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return 0;
    }
    char word[64];
    long long value = 0;
    if (std::fscanf(file, "%63s", word) == 1) value = std::strtoll(word, nullptr, 10);
    std::fclose(file);
    return value;
}

int clockMHz(long long reading, long long unitsPerMHz)
{
    long long mhz = reading / unitsPerMHz;
    if (mhz > INT_MAX) return INT_MAX;
    if (mhz < INT_MIN) return INT_MIN;
    return static_cast<int>(mhz);
}

bool endsWithNewline(FILE* file)
{
    bool ended = std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) == '\n';
    std::fseek(file, 0, SEEK_END);
    return ended;
}

FolderAccess folderAccess(mode_t mode, uid_t owner, uid_t user)
{
    if (owner != user && owner != 0) return FolderAccess::ownedByAnother;
    if ((mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0)
        return FolderAccess::renamableByOthers;
    return FolderAccess::privateToOwners;
}
