// Unit tests of the dhrystone program's calibration decisions on given batch times, of the
// checks of the final values with their console and report lines, and of the address number.
#include "dhry_frame.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Text written to a stream by f.
template <class Write>
std::string written(Write f)
{
    // A temporary file lets the functions write to a real FILE*; it disappears when closed.
    FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    f(out);
    std::string text;
    // Going back to the start is also what allows reading after writing on the same stream.
    std::rewind(out);
    // An int, so that EOF stays distinct from every byte value.
    int c;
    while ((c = std::fgetc(out)) != EOF) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

// Tests both decisions on the same times, because they differ only at exactly 2 seconds.
TEST(Calibration, DecisionsOnGivenBatchTimes)
{
    struct Case {
        double seconds;
        bool ends;   // calibration stops after this batch
        bool shown;  // a last batch of this length gives ratings and the report
    };
    // The values around 2.0 catch a change between > and >= in either function.
    const Case cases[] = {
        {0.0, false, false},    {0.049, false, false}, {1.99, false, false},
        {2.0, false, true},  // exactly 2 s: go on, but a report if it is the last
        {2.0000001, true, true}, {3.5, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calibrationEnds(c.seconds), c.ends) << c.seconds << " s";
        EXPECT_EQ(ratingsShown(c.seconds), c.shown) << c.seconds << " s";
    }
}

TEST(Calibration, NextRunCount)
{
    struct Case {
        int runs;
        double seconds;
        int next;
    };
    // The last two rows sit on the limit. Half of INT_MAX - 10 is 1073741818, which doubles to
    // 2147483636 and is accepted; one more doubles to 2147483638, one above the limit of
    // 2147483637, and gives 0.
    const Case cases[] = {
        {10000, 0.0, 100000},          // a timer that saw nothing: ten times
        {10000, 0.049, 100000},        // under 0.05 s: ten times
        {100000, 0.01, 1000000},
        {1000000, 0.04, 10000000},
        {10000, 0.05, 20000},          // 0.05 s and more: twice
        {1000000, 0.07, 2000000},
        {32000000, 1.86, 64000000},
        {32000000, 2.0, 64000000},
        {100000000, 0.01, 1000000000},
        {1000000000, 0.5, 2000000000},  // still fits with Arr_2_Glob[8][7] at runs + 10
        {1000000000, 0.01, 0},          // ten times would overflow: no larger batch
        {2000000000, 0.5, 0},
        {(INT_MAX - 10) / 2, 0.5, INT_MAX - 11},
        {(INT_MAX - 10) / 2 + 1, 0.5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextRunCount(c.runs, c.seconds), c.next) << c.runs << " runs in " << c.seconds;
}

// The final values of a correct run of `runs` runs.
constexpr int runs = 10000;
// Fills the caller's array, since a function cannot return one. The order is that of the checks,
// and each test spoils its own copy.
void correctValues(FinalValues& v)
{
    const FinalValues correct = {
        {5, nullptr},  {1, nullptr},  {'A', nullptr},      {'B', nullptr},
        {7, nullptr},  {runs + 10, nullptr},
        {0, nullptr},  {2, nullptr},  {17, nullptr},       {0, "DHRYSTONE PROGRAM, SOME STRING"},
        {0, nullptr},  {1, nullptr},  {18, nullptr},       {0, "DHRYSTONE PROGRAM, SOME STRING"},
        {5, nullptr},  {13, nullptr}, {7, nullptr},        {1, nullptr},
        {0, "DHRYSTONE PROGRAM, 1'ST STRING"},             {0, "DHRYSTONE PROGRAM, 2'ND STRING"},
    };
    for (int i = 0; i < finalValueCount; i++) v[i] = correct[i];
}

// The whole console text for correctValues. It depends on three numbers used by the tests: runs
// (hence 10010, padded to ten places) and the addresses -1234 and 5678, so they must be changed
// together.
const char* const correctConsole =
    "Int_Glob:      O.K.  5  Bool_Glob:     O.K.  1\n"
    "Ch_1_Glob:     O.K.  A  Ch_2_Glob:     O.K.  B\n"
    "Arr_1_Glob[8]: O.K.  7  Arr_2_Glob8/7: O.K.       10010\n"
    "Ptr_Glob->              Ptr_Comp:       *    -1234\n"
    "  Discr:       O.K.  0  Enum_Comp:     O.K.  2\n"
    "  Int_Comp:    O.K.  17 Str_Comp:      O.K.  DHRYSTONE PROGRAM, SOME STRING\n"
    "Next_Ptr_Glob->         Ptr_Comp:       *    5678 same as above\n"
    "  Discr:       O.K.  0  Enum_Comp:     O.K.  1\n"
    "  Int_Comp:    O.K.  18 Str_Comp:      O.K.  DHRYSTONE PROGRAM, SOME STRING\n"
    "Int_1_Loc:     O.K.  5  Int_2_Loc:     O.K.  13\n"
    "Int_3_Loc:     O.K.  7  Enum_Loc:      O.K.  1  \n"
    "Str_1_Loc:                             O.K.  DHRYSTONE PROGRAM, 1'ST STRING\n"
    "Str_2_Loc:                             O.K.  DHRYSTONE PROGRAM, 2'ND STRING\n"
    "\n";

TEST(FinalValues, CorrectRunShowsTwentyOksAndReportsCorrect)
{
    FinalValues v;
    correctValues(v);
    // Streams the index, so a failure names the row of the table.
    for (int i = 0; i < finalValueCount; i++) EXPECT_TRUE(finalValueCorrect(v, i, runs)) << i;
    EXPECT_EQ(written([&](FILE* f) { printFinalValues(f, v, runs, -1234, 5678); }),
              correctConsole);
    // Starts at a value the function cannot return, so the 0 checked below must come from the
    // call.
    int failed = -1;
    // The lambda stores the return value while written collects the text, so one call serves both
    // checks.
    EXPECT_EQ(written([&](FILE* f) { failed = reportFinalValues(f, v, runs); }),
              " Numeric results were correct\n\n");
    EXPECT_EQ(failed, 0);
}

// Spoils one value per pass and checks the comparison, the report and the console each time, so a
// row tied to the wrong value or name shows up.
TEST(FinalValues, EachWrongValueGetsItsFlagAndItsReportLine)
{
    // One wrong value at a time: the number one more than expected, another character, or
    // another text.
    const char* const wrongText = "DHRYSTONE PROGRAM, 3'RD STRING";
    // Indexed like the checks. The numbers are the expected ones plus one, so 10010 becomes 10011
    // and 'A' becomes B.
    const char* const expectedLines[finalValueCount] = {
        " Wrong result Int_Glob Was 6 Should be 5\n",
        " Wrong result Bool_Glob Was 2 Should be 1\n",
        " Wrong result Ch_1_Glob Was B Should be A\n",
        " Wrong result Ch_2_Glob Was C Should be B\n",
        " Wrong result Arr_1_Glob[8] Was 8 Should be 7\n",
        " Wrong result Arr_2_Glob[8][7] Was 10011 Should be 10010\n",
        " Wrong result Ptr_Glob->Discr Was 1 Should be 0\n",
        " Wrong result Ptr_Glob->variant.var_1.Enum_Comp Was 3 Should be 2\n",
        " Wrong result Ptr_Glob->variant.var_1.Int_Comp Was 18 Should be 17\n",
        " Wrong result Ptr_Glob->variant.var_1.Str_Comp Was DHRYSTONE PROGRAM, 3'RD STRING"
        " Should be DHRYSTONE PROGRAM, SOME STRING\n",
        " Wrong result Next_Ptr_Glob->Discr Was 1 Should be 0\n",
        " Wrong result Next_Ptr_Glob->variant.var_1.Enum_Comp Was 2 Should be 1\n",
        " Wrong result Next_Ptr_Glob->variant.var_1.Int_Comp Was 19 Should be 18\n",
        " Wrong result Next_Ptr_Glob->variant.var_1.Str_Comp Was DHRYSTONE PROGRAM, 3'RD STRING"
        " Should be DHRYSTONE PROGRAM, SOME STRING\n",
        " Wrong result Int_1_Loc Was 6 Should be 5\n",
        " Wrong result Int_2_Loc Was 14 Should be 13\n",
        " Wrong result Int_3_Loc Was 8 Should be 7\n",
        " Wrong result Enum_Loc Was 2 Should be 1\n",
        " Wrong result Str_1_Loc Was DHRYSTONE PROGRAM, 3'RD STRING"
        " Should be DHRYSTONE PROGRAM, 1'ST STRING\n",
        " Wrong result Str_2_Loc Was DHRYSTONE PROGRAM, 3'RD STRING"
        " Should be DHRYSTONE PROGRAM, 2'ND STRING\n",
    };
    const std::string correct = correctConsole;
    for (int i = 0; i < finalValueCount; i++) {
        FinalValues v;
        correctValues(v);
        // A non-null text marks a text value. wrongText differs from the three texts the table
        // expects, so it is wrong in each text row.
        if (v[i].text != nullptr)
            v[i].text = wrongText;
        else
            v[i].number += 1;
        // The other nineteen values must still pass: one wrong value may not affect another's
        // check.
        for (int j = 0; j < finalValueCount; j++)
            EXPECT_EQ(finalValueCorrect(v, j, runs), j != i) << "value " << j << ", " << i << " wrong";

        int failed = -1;
        // The extra line end is the empty line that closes a report with failures; the verdict
        // line must be absent.
        EXPECT_EQ(written([&](FILE* f) { failed = reportFinalValues(f, v, runs); }),
                  std::string(expectedLines[i]) + "\n")
            << "value " << i;
        EXPECT_EQ(failed, 1);

        // The console shows exactly one WRONG, with the wrong value after it.
        std::string console = written([&](FILE* f) { printFinalValues(f, v, runs, -1234, 5678); });
        size_t wrong = console.find("WRONG ");
        // Has to stop the test here: with npos the last substr below would throw instead of
        // failing cleanly.
        ASSERT_NE(wrong, std::string::npos) << "value " << i;
        // Searches on from just after the first flag, so a second WRONG anywhere later fails.
        EXPECT_EQ(console.find("WRONG ", wrong + 1), std::string::npos);
        // Everything before the flag must equal the correct output, which proves that the flag
        // stands at value i and not at another.
        EXPECT_EQ(console.substr(0, wrong), correct.substr(0, wrong)) << "value " << i;
        // The correct output has its O.K. at the same offset, which works because both flags have
        // the same width.
        EXPECT_EQ(correct.substr(wrong, 6), "O.K.  ");
    }
}

TEST(FinalValues, RunCountSetsTheExpectedArrayElement)
{
    FinalValues v;
    correctValues(v);
    // Index 5 is Arr_2_Glob[8][7]. The same number is wrong for 10000 runs, where 10010 is
    // expected, and right for 64000000.
    v[5].number = 64000010;
    EXPECT_FALSE(finalValueCorrect(v, 5, runs));
    EXPECT_TRUE(finalValueCorrect(v, 5, 64000000));
    EXPECT_EQ(written([&](FILE* f) { reportFinalValues(f, v, runs); }),
              " Wrong result Arr_2_Glob[8][7] Was 64000010 Should be 10010\n\n");
}

TEST(FinalValues, SeveralWrongValuesInTableOrder)
{
    FinalValues v;
    correctValues(v);
    // Set out of order on purpose: the report must follow the table, not the order of these lines.
    // The added S at the end also shows that texts are compared to their full length.
    v[19].text = "DHRYSTONE PROGRAM, 2'ND STRINGS";
    v[0].number = -5;
    // Lower case, so the comparison must be exact and the report must print the character, not its
    // code.
    v[2].number = 'a';
    int failed = -1;
    EXPECT_EQ(written([&](FILE* f) { failed = reportFinalValues(f, v, runs); }),
              " Wrong result Int_Glob Was -5 Should be 5\n"
              " Wrong result Ch_1_Glob Was a Should be A\n"
              " Wrong result Str_2_Loc Was DHRYSTONE PROGRAM, 2'ND STRINGS"
              " Should be DHRYSTONE PROGRAM, 2'ND STRING\n"
              "\n");
    EXPECT_EQ(failed, 3);
}

TEST(AddressValue, Low32BitsAsSignedNumber)
{
    struct Case {
        std::uintptr_t address;
        int value;
    };
    // INT_MAX and INT_MIN are neighbours on either side of the sign bit. For 0xB6F01008 the value
    // is 3069186056 - 4294967296 = -1225781240.
    const Case cases[] = {
        {0, 0},
        {0x12345678u, 305419896},
        {0x7FFFFFFFu, INT_MAX},
        {0x80000000u, INT_MIN},
        {0xB6F01008u, -1225781240},
        {0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(addressValue(c.address), c.value) << c.address;
    // Only a wider address type can hold bits above the low 32; here they must be dropped, so that
    // 0x100000005 becomes 5.
    if (sizeof(std::uintptr_t) > 4) {
        EXPECT_EQ(addressValue(static_cast<std::uintptr_t>(0x100000005ull)), 5);
    }
}

}  // namespace
