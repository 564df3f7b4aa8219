// The region of stridepacer and its strided reading family: every 32nd, 16th, 8th, 4th and
// 2nd word, and every word, ANDed into andsum1.
#pragma once

// Words of the region: the largest row's 16,777,216 words and a margin past its end, which
// the last block of a row may read into.
constexpr int arrayWords = 16779000;

extern int array[arrayWords];
extern int andsum1;      // AND of every word read in the current row
extern int andsumx;      // what andsum1 must be: the fill pattern
extern int passes1;      // passes of the test being calibrated or timed
extern int wordsToTest;  // words of the region being read
extern int testToRun;    // 1 to 6: the test runAll runs

// The increment in words (32, 16, 8, 4, 2, 1) and block size in words of test 1 to 6.
constexpr int testIncrement[7] = {0, 32, 16, 8, 4, 2, 1};
constexpr int testBlock[7] = {0, 768, 768, 384, 256, 128, 64};

// passes1 passes over the first wordsToTest words of array, a block at a time.
void inc32words();
void inc16words();
void inc8words();
void inc4words();
void inc2words();
void inc1word();
// Runs test testToRun once with the current passes1.
void runAll();

// Fills the first `words` words of array with the pattern andsumx.
void fillRegion(int words);
// The result line of a row of kbytes KB: its six rates, or, when andsum1 is not andsumx,
// the expected and the found AND in their place.
void rowText(char* text, int size, int kbytes, const int rates[6]);
