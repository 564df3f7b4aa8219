// Rules of the thermwatch program that need no shell: the command-line settings, the numbers
// read back from the work files and the check that a sample line in the results file ended.
#pragma once

#include <cstdio>

// Reads the P (samples) and S (interval seconds) pairs at positions 1 and 3 of the command
// line; a value greater than 0 replaces the setting, anything else leaves it as it was.
void readArguments(int argc, char* argv[], int& passes, int& seconds);

// The first decimal integer of a work file; 0 when the file is missing or holds none.
long long readNumber(const char* name);

// A clock reading in MHz: reading / unitsPerMHz, truncated and kept within int.
int clockMHz(long long reading, long long unitsPerMHz);

// True when the last byte of the file is a newline. Leaves the stream at the end of the file.
bool endsWithNewline(FILE* file);
