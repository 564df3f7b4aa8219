// Dhrystone 2.1, first compilation unit: the driver (run-count calibration, final values and
// their checks, ratings, report to Dhry.txt) and Proc_1 to Proc_5.
//
// Build settings: BUILD_LABEL and the frame's time source.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cpuidh.h"
#include "dhry.h"
#include "dhry_frame.h"
#include "rates.h"

// ---- Globals of Dhrystone 2.1 ----

Rec_Pointer Ptr_Glob;
Rec_Pointer Next_Ptr_Glob;
// The checks expect 5 here at the end. Proc_2 subtracts this value and Proc_3 passes it to Proc_7,
// so a wrong value also spoils Int_1_Loc and Int_Comp.
int Int_Glob;
Boolean Bool_Glob;
char Ch_1_Glob;
char Ch_2_Glob;
int Arr_1_Glob[50];
// Element [8][7] is the batch's counter: main sets it to 10 before each batch, and the check
// expects the run count plus 10.
int Arr_2_Glob[50][50];

// ---- Timing and ratings of the last batch ----

double User_Time;
double Microseconds;
double Dhrystones_Per_Second;
double Vax_Mips;

int main(int argc, char* argv[])
{
    One_Fifty Int_1_Loc;
    One_Fifty Int_2_Loc;
    One_Fifty Int_3_Loc;
    char Ch_Index;
    Enumeration Enum_Loc;
    Str_30 Str_1_Loc;
    Str_30 Str_2_Loc;
    int Run_Index;
    int Number_Of_Runs;

    // ---- Set-up ----
    bool skipPrompt = promptSkipped(argc, argv);
    // Opened before any timing, because the constructor ends the program when the file cannot be
    // opened. Ap only borrows the stream, and results stays its owner.
    ResultsFile results("Dhry.txt", dhrystoneOpenFailure);
    FILE* Ap = results.get();

    // the two records live until the program ends
    Next_Ptr_Glob = new Rec_Type;
    // A plain new leaves the fields unset. The ones below are filled by hand, while the record
    // behind Next_Ptr_Glob gets its first contents from the struct copy in Proc_1.
    Ptr_Glob = new Rec_Type;

    // Proc_1 copies this link into the second record too, so that record ends up pointing at
    // itself and both printed addresses are the same.
    Ptr_Glob->Ptr_Comp = Next_Ptr_Glob;
    Ptr_Glob->Discr = Ident_1;
    Ptr_Glob->variant.var_1.Enum_Comp = Ident_3;
    Ptr_Glob->variant.var_1.Int_Comp = 40;
    // The text has 30 characters, so with its terminator it fills the 31 bytes of Str_Comp
    // exactly.
    std::strcpy(Ptr_Glob->variant.var_1.Str_Comp, "DHRYSTONE PROGRAM, SOME STRING");
    std::strcpy(Str_1_Loc, "DHRYSTONE PROGRAM, 1'ST STRING");

    Arr_2_Glob[8][7] = 10;

    getDetails();

    std::printf("##########################################\n");
    std::printf("\n");
    std::printf("Dhrystone Benchmark, Version 2.1 (Language: C or C++)\n");
    std::printf("\n");
    std::printf("Optimisation    %s\n", BUILD_LABEL);
    std::printf("Register option not selected\n\n");

    // ---- Calibration: batches of runs until one takes more than 2 seconds ----
    Number_Of_Runs = firstRunCount;
    // Ends after a batch of more than 2 seconds, after batch maxBatches, or when no larger count
    // fits. Number_Of_Runs changes only when another batch follows, so afterwards it still belongs
    // to the values and the time left by the last batch.
    for (int batch = 1;; batch++) {
        // Without this reset the counts of earlier batches would add up and the check for runs +
        // 10 would fail.
        Arr_2_Glob[8][7] = 10;

        start_time();
        for (Run_Index = 1; Run_Index <= Number_Of_Runs; ++Run_Index) {
            // Proc_5 has to come first: Proc_4 tests the 'A' it stores in Ch_1_Glob, and Proc_2
            // needs that 'A' later in the same run.
            Proc_5();
            Proc_4();
            Int_1_Loc = 2;
            Int_2_Loc = 3;
            std::strcpy(Str_2_Loc, "DHRYSTONE PROGRAM, 2'ND STRING");
            Enum_Loc = Ident_2;
            Bool_Glob = !Func_2(Str_1_Loc, Str_2_Loc);
            // One pass only: with 2 and 3, Int_3_Loc starts as 5 * 2 - 3 = 7, then Int_1_Loc
            // becomes 3 and the test fails.
            while (Int_1_Loc < Int_2_Loc) {
                Int_3_Loc = 5 * Int_1_Loc - Int_2_Loc;
                Proc_7(Int_1_Loc, Int_2_Loc, &Int_3_Loc);
                Int_1_Loc += 1;
            }
            Proc_8(Arr_1_Glob, Arr_2_Glob, Int_1_Loc, Int_3_Loc);
            Proc_1(Ptr_Glob);
            // Proc_4 left 'B' in Ch_2_Glob, so Func_1 is called for 'A' and 'B'. A correct run
            // does not enter the branch below: the checks expect Str_2_Loc to keep the 2'ND text
            // and Enum_Loc to stay Ident_2 (1).
            for (Ch_Index = 'A'; Ch_Index <= Ch_2_Glob; ++Ch_Index) {
                if (Enum_Loc == Func_1(Ch_Index, 'C')) {
                    Proc_6(Ident_1, &Enum_Loc);
                    std::strcpy(Str_2_Loc, "DHRYSTONE PROGRAM, 3'RD STRING");
                    Int_2_Loc = Run_Index;
                    Int_Glob = Run_Index;
                }
            }
            // With 3, 3 and 7 this gives 3 * 3 = 9, then 9 / 7 = 1 in integer division, then 7 *
            // (9 - 7) - 1 = 13, the final Int_2_Loc. Proc_2 turns the 1 into the final 5.
            Int_2_Loc = Int_2_Loc * Int_1_Loc;
            Int_1_Loc = Int_2_Loc / Int_3_Loc;
            Int_2_Loc = 7 * (Int_2_Loc - Int_3_Loc) - Int_1_Loc;
            Proc_2(&Int_1_Loc);
        }
        end_time();
        User_Time = secs;

        std::printf("%12.0f runs %6.2f seconds \n", (double)Number_Of_Runs, User_Time);
        if (calibrationEnds(User_Time) || batch == maxBatches) break;
        int next = nextRunCount(Number_Of_Runs, User_Time);
        if (next == 0) break;  // a larger batch would overflow the counters
        Number_Of_Runs = next;
    }

    // ---- Final values and their checks ----
    std::printf("\n");
    std::printf("Final values (* implementation-dependent):\n");
    std::printf("\n");
    const FinalValues values = {
        {Int_Glob, nullptr},
        {Bool_Glob, nullptr},
        {Ch_1_Glob, nullptr},
        {Ch_2_Glob, nullptr},
        {Arr_1_Glob[8], nullptr},
        {Arr_2_Glob[8][7], nullptr},
        {Ptr_Glob->Discr, nullptr},
        {Ptr_Glob->variant.var_1.Enum_Comp, nullptr},
        {Ptr_Glob->variant.var_1.Int_Comp, nullptr},
        {0, Ptr_Glob->variant.var_1.Str_Comp},
        {Next_Ptr_Glob->Discr, nullptr},
        {Next_Ptr_Glob->variant.var_1.Enum_Comp, nullptr},
        {Next_Ptr_Glob->variant.var_1.Int_Comp, nullptr},
        {0, Next_Ptr_Glob->variant.var_1.Str_Comp},
        {Int_1_Loc, nullptr},
        {Int_2_Loc, nullptr},
        {Int_3_Loc, nullptr},
        {Enum_Loc, nullptr},
        {0, Str_1_Loc},
        {0, Str_2_Loc},
    };
    // The two addresses travel outside values because they differ between systems and are shown
    // without a check.
    printFinalValues(stdout, values, Number_Of_Runs,
                     addressValue(reinterpret_cast<std::uintptr_t>(Ptr_Glob->Ptr_Comp)),
                     addressValue(reinterpret_cast<std::uintptr_t>(Next_Ptr_Glob->Ptr_Comp)));

    // ---- Ratings and report ----
    if (!ratingsShown(User_Time)) {
        // Reached when the batch limit or the counter limit stopped the calibration early. The
        // ratings and the check results then do not go to the results file.
        std::printf("Measured time too small to obtain meaningful results\n");
        std::printf("Please increase number of runs\n");
        std::printf("\n");
    } else {
        Microseconds = microsecondsPerRun(User_Time, Number_Of_Runs);
        Dhrystones_Per_Second = dhrystonesPerSecond(Number_Of_Runs, User_Time);
        Vax_Mips = vaxMipsOf(Dhrystones_Per_Second);

        echoDetails(nullptr, "%s\n\n");
        std::printf("Nanoseconds one Dhrystone run: %12.2lf\n", nanosecondsOf(Microseconds));
        std::printf("Dhrystones per Second:         %12.0lf\n", Dhrystones_Per_Second);
        std::printf("VAX  MIPS rating =             %12.2lf\n", Vax_Mips);
        std::printf("\n");

        local_time();
        std::fprintf(Ap, " #####################################################\n\n");
        std::fprintf(Ap, " Dhrystone Benchmark 2.1 %s, %s\n", BUILD_LABEL, timeday);
        std::fprintf(Ap, " Nanoseconds one Dhrystone run: %12.2lf\n", nanosecondsOf(Microseconds));
        std::fprintf(Ap, " Dhrystones per Second:         %12.0lf\n", Dhrystones_Per_Second);
        std::fprintf(Ap, " VAX MIPS rating =              %12.2lf\n\n", Vax_Mips);
        reportFinalValues(Ap, values, Number_Of_Runs);
        std::fprintf(Ap, " #####################################################\n\n");
        reportDetails(Ap);
    }

    // ---- Closing prompt ----
    if (!skipPrompt) askAdditional(Ap, "Dhry.txt");
    // Returning destroys results, which closes the file, so a write still held in the stream may
    // fail only at this point.
    return 0;
}

// Record assignments and a call of Proc_3, Proc_6 and Proc_7 through the pointer given.
void Proc_1(Rec_Pointer Ptr_Val_Par)
{
    // Read before the struct copy. When called with Ptr_Glob this is the record of Next_Ptr_Glob,
    // which the copy then overwrites whole, including its link and Discr.
    Rec_Pointer Next_Record = Ptr_Val_Par->Ptr_Comp;

    *Ptr_Val_Par->Ptr_Comp = *Ptr_Glob;
    Ptr_Val_Par->variant.var_1.Int_Comp = 5;
    Next_Record->variant.var_1.Int_Comp = Ptr_Val_Par->variant.var_1.Int_Comp;
    Next_Record->Ptr_Comp = Ptr_Val_Par->Ptr_Comp;
    // Stores the same link once more, but also has Proc_7 replace the 5 in Ptr_Glob's Int_Comp;
    // the checks expect 17 there.
    Proc_3(&Next_Record->Ptr_Comp);
    // Discr has just been copied from Ptr_Glob, where main set Ident_1, so the benchmark takes
    // this branch.
    if (Next_Record->Discr == Ident_1) {
        Next_Record->variant.var_1.Int_Comp = 6;
        Proc_6(Ptr_Val_Par->variant.var_1.Enum_Comp, &Next_Record->variant.var_1.Enum_Comp);
        Next_Record->Ptr_Comp = Ptr_Glob->Ptr_Comp;
        // The 6 is passed by value, so the same field can also receive the result, which the
        // checks expect to be 18.
        Proc_7(Next_Record->variant.var_1.Int_Comp, 10, &Next_Record->variant.var_1.Int_Comp);
    } else
        *Ptr_Val_Par = *Ptr_Val_Par->Ptr_Comp;
}

// Loop that decrements the value passed by one and subtracts Int_Glob, once.
void Proc_2(One_Fifty* Int_Par_Ref)
{
    One_Fifty Int_Loc;
    Enumeration Enum_Loc;

    // In the benchmark the value passed is 1: 1 + 10 = 11, less one is 10, less Int_Glob (5)
    // leaves 5.
    Int_Loc = *Int_Par_Ref + 10;
    // Ch_1_Glob must be 'A' on entry, as Proc_5 leaves it: only that branch sets Enum_Loc, which
    // the loop test reads.
    do
        if (Ch_1_Glob == 'A') {
            Int_Loc -= 1;
            *Int_Par_Ref = Int_Loc - Int_Glob;
            Enum_Loc = Ident_1;
        }
    while (Enum_Loc != Ident_1);
}

// Pointer through the global record, and Proc_7 on its Int_Comp.
void Proc_3(Rec_Pointer* Ptr_Ref_Par)
{
    if (Ptr_Glob != nullptr) *Ptr_Ref_Par = Ptr_Glob->Ptr_Comp;
    Proc_7(10, Int_Glob, &Ptr_Glob->variant.var_1.Int_Comp);
}

// Boolean and character globals.
void Proc_4()
{
    Boolean Bool_Loc;

    Bool_Loc = Ch_1_Glob == 'A';
    // Both operands are 0 or 1, so the bitwise OR stays 0 or 1. After Proc_5 the result is 1.
    Bool_Glob = Bool_Loc | Bool_Glob;
    Ch_2_Glob = 'B';
}

// Sets Ch_1_Glob to 'A' and Bool_Glob to false.
void Proc_5()
{
    Ch_1_Glob = 'A';
    Bool_Glob = false;
}
