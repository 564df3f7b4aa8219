// The arrays of vectorpacer and its six tests, ordinary loops against the vector routines,
// with the first-against-last comparison that counts errors and the row's result line.
#pragma once

#include <cstdint>

constexpr int vectorElements = 8388608;  // 32 MiB of floats per array
constexpr int vectorRows = 10;
constexpr int vectorTests = 6;

extern float xs[vectorElements];  // x; the integer tests use the same storage
extern float ys[vectorElements];  // y
extern int n1;                    // passes of the test being calibrated or timed
extern double runSecs;            // target seconds of one timed run
extern int errors;                // tests, over the run, whose first and last x differed
extern char msg[100];             // the error note after the last row
extern char resultchars[1000];    // the result line of the current row

// Elements n of row 0 to 9; each test works on 2n elements of each array.
extern const int rowSize[vectorRows];

// One test (0 to 5, in column order): its fill of count elements, its n1 passes over count
// elements, and whether it compares x as integers.
struct VectorTest {
    void (*fill)(int count);
    void (*run)(int count, int passes0);
    bool integers;
};
extern const VectorTest vectorTest[vectorTests];

// Compares the first and the last of count elements of x; a difference raises errors.
void compareEnds(bool integers, int count);
// Formats row i's result line into resultchars, adding the error note after row 9.
void rowResult(int i, int kbytes, const int rates[vectorTests]);
// Runs the six tests of row i and leaves its line in resultchars; row 0 resets errors.
void mainLoops(int i);
