// Rules of the thermwatch program that need no shell: the command-line settings, the numbers
// read back from the work files, the check that a sample line in the results file ended and
// the folders a work folder may be made in.
#pragma once

#include <cstdio>
#include <sys/types.h>

// Reads the P (samples) and S (interval seconds) pairs at positions 1 and 3 of the command
// line; a value greater than 0 replaces the setting, anything else leaves it as it was.
void readArguments(int argc, char* argv[], int& passes, int& seconds);

// The first decimal integer of the file name in the folder open as folder (AT_FDCWD: the
// current one), never opened through a link; 0 when the file is missing or holds none.
long long readNumber(int folder, const char* name);

// A clock reading in MHz: reading / unitsPerMHz, truncated and kept within int.
int clockMHz(long long reading, long long unitsPerMHz);

// True when the last byte of the file is a newline. Leaves the stream at the end of the file.
bool endsWithNewline(FILE* file);

// Who may rename what is in a folder, to a run of user: only its owner, when that is the
// user or root (privateToOwners); others too, as it is writable by its group or by others
// without the sticky bit (renamableByOthers); or it belongs to another user (ownedByAnother),
// who may do as they like there. The owner is judged first.
enum class FolderAccess { privateToOwners, renamableByOthers, ownedByAnother };
FolderAccess folderAccess(mode_t mode, uid_t owner, uid_t user);
