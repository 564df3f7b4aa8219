// The dhrystone program's calibration rules, the table of checks of the final values with
// their console and report lines, and the address as a number.
#include "dhry_frame.h"

#include <climits>
#include <cstring>

bool calibrationEnds(double seconds)
{
    return seconds > 2.0;
}

bool ratingsShown(double seconds)
{
    return seconds >= 2.0;
}

int nextRunCount(int runs, double seconds)
{
    // Multiplied as long long, since 1000000000 * 10 would overflow an int before the limit below
    // could be tested.
    long long next = static_cast<long long>(runs) * (seconds < 0.05 ? 10 : 2);
    // The margin of 10 leaves room for runs + 10 in Arr_2_Glob[8][7] and for the last increment of
    // the run index. Twice 1000000000 passes; ten times gives 0, which tells main to stop.
    return next <= INT_MAX - 10 ? static_cast<int>(next) : 0;
}

// ---- Checks of the final values -------------------------------------------------------

enum class Kind { number, character, text };
// Usable as a marker because the other expected numbers in the table are zero or more.
constexpr int runsPlusTen = -1;  // expected number of Arr_2_Glob[8][7]: runs + 10

// One row of the table. The kind decides which expected field counts: text rows leave expected at
// 0, the others leave expectedText null.
struct Check {
    const char* label;   // console label
    // Used directly as a printf format with one argument, so its conversion must suit the kind.
    // Formats ending in spaces put the next check on the same console line.
    const char* format;  // console format of the value and what follows it
    const char* name;    // name in the " Wrong result" line
    Kind kind;
    int expected;               // number and character kinds
    const char* expectedText;  // text kind
};

// Expected in both records, because Proc_1 copies the first over the second.
constexpr const char* someString = "DHRYSTONE PROGRAM, SOME STRING";

// Row i judges values[i], so the order must match the list built in main. A row added or moved
// also affects finalValueCount and the two positions below. Enumerations appear as numbers, for
// example 2 for Ident_3.
constexpr Check checks[finalValueCount] = {
    {"Int_Glob:      ", "%d  ", "Int_Glob", Kind::number, 5, nullptr},
    {"Bool_Glob:     ", "%d\n", "Bool_Glob", Kind::number, 1, nullptr},
    {"Ch_1_Glob:     ", "%c  ", "Ch_1_Glob", Kind::character, 'A', nullptr},
    {"Ch_2_Glob:     ", "%c\n", "Ch_2_Glob", Kind::character, 'B', nullptr},
    {"Arr_1_Glob[8]: ", "%d  ", "Arr_1_Glob[8]", Kind::number, 7, nullptr},
    {"Arr_2_Glob8/7: ", "%10d\n", "Arr_2_Glob[8][7]", Kind::number, runsPlusTen, nullptr},
    {"  Discr:       ", "%d  ", "Ptr_Glob->Discr", Kind::number, 0, nullptr},
    {"Enum_Comp:     ", "%d\n", "Ptr_Glob->variant.var_1.Enum_Comp", Kind::number, 2, nullptr},
    {"  Int_Comp:    ", "%d ", "Ptr_Glob->variant.var_1.Int_Comp", Kind::number, 17, nullptr},
    {"Str_Comp:      ", "%s\n", "Ptr_Glob->variant.var_1.Str_Comp", Kind::text, 0, someString},
    {"  Discr:       ", "%d  ", "Next_Ptr_Glob->Discr", Kind::number, 0, nullptr},
    {"Enum_Comp:     ", "%d\n", "Next_Ptr_Glob->variant.var_1.Enum_Comp", Kind::number, 1,
     nullptr},
    {"  Int_Comp:    ", "%d ", "Next_Ptr_Glob->variant.var_1.Int_Comp", Kind::number, 18,
     nullptr},
    {"Str_Comp:      ", "%s\n", "Next_Ptr_Glob->variant.var_1.Str_Comp", Kind::text, 0,
     someString},
    {"Int_1_Loc:     ", "%d  ", "Int_1_Loc", Kind::number, 5, nullptr},
    {"Int_2_Loc:     ", "%d\n", "Int_2_Loc", Kind::number, 13, nullptr},
    {"Int_3_Loc:     ", "%d  ", "Int_3_Loc", Kind::number, 7, nullptr},
    {"Enum_Loc:      ", "%d  \n", "Enum_Loc", Kind::number, 1, nullptr},
    {"Str_1_Loc:                             ", "%s\n", "Str_1_Loc", Kind::text, 0,
     "DHRYSTONE PROGRAM, 1'ST STRING"},
    {"Str_2_Loc:                             ", "%s\n", "Str_2_Loc", Kind::text, 0,
     "DHRYSTONE PROGRAM, 2'ND STRING"},
};

// Positions of the checks of the two records, which their address lines precede.
constexpr int firstPtrGlobCheck = 6;
// Four rows after the first record's position, one for each field checked: Discr, Enum_Comp,
// Int_Comp and Str_Comp.
constexpr int firstNextPtrGlobCheck = 10;

static int expectedNumber(const Check& check, int runs)
{
    // For 64000000 runs the marker row yields 64000010; other rows return their own number.
    return check.expected == runsPlusTen ? runs + 10 : check.expected;
}

bool finalValueCorrect(const FinalValues& values, int i, int runs)
{
    // No range check on i: the caller must keep it between 0 and 19.
    const Check& check = checks[i];
    // Texts are compared by content, and a null text counts as wrong.
    if (check.kind == Kind::text)
        return values[i].text != nullptr && std::strcmp(values[i].text, check.expectedText) == 0;
    return values[i].number == expectedNumber(check, runs);
}

void printFinalValues(FILE* console, const FinalValues& values, int runs, int ptrComp,
                      int nextPtrComp)
{
    for (int i = 0; i < finalValueCount; i++) {
        // The address line has to come out before the first check of its record, so it is tied to
        // the row's position.
        if (i == firstPtrGlobCheck) {
            std::fprintf(console, "Ptr_Glob->            ");
            std::fprintf(console, "  Ptr_Comp:       *    %d\n", ptrComp);
        } else if (i == firstNextPtrGlobCheck) {
            std::fprintf(console, "Next_Ptr_Glob->       ");
            std::fprintf(console, "  Ptr_Comp:       *    %d", nextPtrComp);
            std::fprintf(console, " same as above\n");
        }
        std::fprintf(console, "%s", checks[i].label);
        // Both flags are six characters wide, so a wrong value does not shift the rest of the
        // line.
        std::fprintf(console, finalValueCorrect(values, i, runs) ? "O.K.  " : "WRONG ");
        // A null text is printed as an empty one, since %s must not be given a null pointer.
        if (checks[i].kind == Kind::text)
            std::fprintf(console, checks[i].format, values[i].text ? values[i].text : "");
        else
            std::fprintf(console, checks[i].format, values[i].number);
    }
    std::fprintf(console, "\n");
}

int reportFinalValues(FILE* results, const FinalValues& values, int runs)
{
    int failed = 0;
    for (int i = 0; i < finalValueCount; i++) {
        if (finalValueCorrect(values, i, runs)) continue;
        failed++;
        const Check& check = checks[i];
        std::fprintf(results, " Wrong result %s Was ", check.name);
        // Characters are stored as numbers and need %c to be readable; numbers go through
        // expectedNumber so that the line shows the count used in the comparison.
        switch (check.kind) {
        case Kind::number:
            std::fprintf(results, "%d Should be %d\n", values[i].number,
                         expectedNumber(check, runs));
            break;
        case Kind::character:
            std::fprintf(results, "%c Should be %c\n", values[i].number, check.expected);
            break;
        case Kind::text:
            std::fprintf(results, "%s Should be %s\n", values[i].text ? values[i].text : "",
                         check.expectedText);
            break;
        }
    }
    // Either way the section ends with an empty line; the verdict appears only when no check
    // failed.
    if (failed == 0)
        std::fprintf(results, " Numeric results were correct\n\n");
    else
        std::fprintf(results, "\n");
    return failed;
}

int addressValue(std::uintptr_t address)
{
    // reduced modulo 2^32, then read as two's complement without an out-of-range conversion
    std::uint32_t low = static_cast<std::uint32_t>(address);
    // The lower half of the range converts unchanged.
    if (low <= static_cast<std::uint32_t>(INT_MAX)) return static_cast<int>(low);
    // For 0x80000000, ~low is 0x7FFFFFFF, and -INT_MAX - 1 gives INT_MIN. For 0xFFFFFFFF, ~low is
    // 0 and the result is -1.
    return -static_cast<int>(~low) - 1;
}
