// What the dhrystone program adds around Dhrystone 2.1: the run-count calibration rules, the
// checks of the twenty final values with their console and report lines, and the address
// shown as a number.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Run-count calibration ------------------------------------------------------------

constexpr int firstRunCount = 10000;  // runs of the first batch
constexpr int maxBatches = 10;

// A batch of more than 2 seconds ends the calibration.
bool calibrationEnds(double seconds);
// The ratings and the report need a last batch of 2 seconds or more.
bool ratingsShown(double seconds);
// Runs of the batch after one of the given runs and seconds: ten times as many after a batch
// under 0.05 seconds, else twice as many; 0 when that count would no longer fit the
// program's 32-bit counters (the run index and Arr_2_Glob[8][7], which reaches runs + 10).
int nextRunCount(int runs, double seconds);

// ---- Final values and their checks ----------------------------------------------------

constexpr int finalValueCount = 20;

// One final value of the run: a number (integers, enumerations, characters) or a text.
struct FinalValue {
    int number;
    const char* text;
};

// The final values, in the order of the checks: Int_Glob, Bool_Glob, Ch_1_Glob, Ch_2_Glob,
// Arr_1_Glob[8], Arr_2_Glob[8][7], Ptr_Glob-> Discr, Enum_Comp, Int_Comp, Str_Comp, the same
// four of Next_Ptr_Glob, Int_1_Loc, Int_2_Loc, Int_3_Loc, Enum_Loc, Str_1_Loc, Str_2_Loc.
using FinalValues = FinalValue[finalValueCount];

// True when final value i (0 to 19) is what Dhrystone 2.1 leaves after a batch of runs.
bool finalValueCorrect(const FinalValues& values, int i, int runs);
// Console lines of the final values, each flagged "O.K.  " or "WRONG ", with the two
// record addresses (shown, not checked) and an empty line at the end.
void printFinalValues(FILE* console, const FinalValues& values, int runs, int ptrComp,
                      int nextPtrComp);
// Report lines: one " Wrong result" line per failed check, then the verdict line when all
// passed or a line end. Returns the number of failed checks.
int reportFinalValues(FILE* results, const FinalValues& values, int runs);

// An address as the "%d" number of the final values: its low 32 bits read as a signed
// 32-bit number, which on the 32-bit targets is the address itself.
int addressValue(std::uintptr_t address);
