// The data of streampacer, the rule that turns the size argument into a row count, and the
// nine tests: three loop kinds in double, single precision and 32-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>

extern double* xd;      // array x, allocated once for the largest row
extern double* yd;      // array y, the same size; the float and int loops use both as well
extern int n1;          // passes of the test being calibrated or timed
extern double runSecs;  // a timed run shorter than this is repeated with more passes

constexpr int streamTests = 9;

// Rows to run for the size argument: 11 up to 120, 15 up to 250, 16 up to 500, 17 up to
// 1000, 18 above.
int rowsForSize(int size);
// The size argument: the second command-line argument read as a decimal integer; 0 when
// there is none or it does not begin with a number.
int sizeArgument(int argc, char* argv[]);
// Bytes allocated for each array when the run has the given number of rows.
std::size_t arrayBytes(int rows);
// Two arrays lie "in step" when the distance between them is within 1 MiB of a whole number
// of 32 MiB. Two mallocs of one power-of-two size land just so (the size plus a page apart),
// and there x[m]=y[m] measured up to a quarter slower than the same machine code on arrays
// out of step (AMD Zen 3, 64 to 1024 MB rows; other loops lose less), a cost of where the
// arrays lie, not of the memory.
bool arraysInStep(std::uintptr_t x, std::uintptr_t y);
// Allocates y, `bytes`, right after x, out of step with it where consecutive mappings lie
// side by side (large mallocs are mappings of their own): 16 MiB of addresses, mapped first
// and unmapped once y is allocated, lie between them. Null when y cannot be allocated,
// with or without the spacer.
void* allocateApart(std::size_t bytes);
// Doubles per array in row k (1 to 18): 250 x 2^k.
int rowElements(int k);
// Starting pass count of a row of n doubles: 6,400,000 / n, at least 1.
int startingPasses(int n);

// One of the nine tests (0 to 8, in column order): its fill before every timed run, its
// n1 passes over the first 8n bytes of each array, and the bytes it reads per double of n
// (16 when it reads both arrays, 8 for the copies, which read y alone).
struct StreamTest {
    void (*fill)(int n);
    void (*run)(int n, int passes0);  // passes0: the integer multiply-add's addend
    int bytesRead;
};
extern const StreamTest streamTest[streamTests];
