// The region of stridepacer and its six strided reading functions. Each reads the words of
// a block written out in full, with no inner loop, so only blocks and passes cost loop work.
#include "stridepacer_reads.h"

#include <cstdio>

// Sweeps a global int array at a chosen stride and ANDs the words read into one running value, so
// that altered data shows in the result. For each row the caller seeds andsum1, calls fillRegion
// and sets wordsToTest, then for each test sets testToRun and passes1 and calls runAll, which
// picks the reading function. rowText comes last and turns the rates, or a mismatch in andsum1,
// into one line. The steps share their state through these globals, so their order matters.
int array[arrayWords];
// Seeded with andsumx once per row, then carried through all six tests and their repeated timings.
// AND can only clear bits, so a read word that lacks one of the pattern's set bits leaves a mark
// no later read removes.
int andsum1;
// Fill value, seed and expected result in one: ANDing the pattern with itself gives it back,
// however many words are read.
int andsumx = 0x55555555;
// Sweeps over the region in one runAll call. calcPass restarts it at 1 for each test and times
// again until a run lasts runSecs.
int passes1;
// Region length in ints, without the 1000 extra words calcPass fills: 16 KB gives 16 * 1024 / 4 =
// 4096. It bounds where a block may start, not where its reads end.
int wordsToTest;
// calcPass uses this global itself as its loop counter, 1 to 6, so nothing called from runAll may
// change it.
int testToRun;

// Reads every 32nd word of the region: 24 words in each block of 768.
void inc32words()
{
    for (int p = 0; p < passes1; p++) {
        // 768 does not divide the power-of-two region sizes, so the last block runs past
        // wordsToTest. With 4096 words the blocks start at 0, 768 and so on up to 3840, and the
        // last read is at 3840 + 736 = 4576. The words beyond the region must therefore hold the
        // pattern too.
        for (int j = 0; j < wordsToTest; j += 768) {
            // The offsets end at 736, so the next block's first word, at 768, is again 32 further
            // on and the stride has no break between blocks.
            andsum1 = andsum1 & array[j] & array[j + 32] & array[j + 64] & array[j + 96]
                      & array[j + 128] & array[j + 160] & array[j + 192] & array[j + 224]
                      & array[j + 256] & array[j + 288] & array[j + 320] & array[j + 352]
                      & array[j + 384] & array[j + 416] & array[j + 448] & array[j + 480]
                      & array[j + 512] & array[j + 544] & array[j + 576] & array[j + 608]
                      & array[j + 640] & array[j + 672] & array[j + 704] & array[j + 736];
        }
    }
}

// Reads every 16th word of the region: 48 words in each block of 768.
void inc16words()
{
    for (int p = 0; p < passes1; p++) {
        // This has the furthest overrun of the six: with 4096 words the last block starts at 3840
        // and reads up to 3840 + 752 = 4592, still inside the 4096 + 1000 words filled.
        for (int j = 0; j < wordsToTest; j += 768) {
            andsum1 = andsum1 & array[j] & array[j + 16] & array[j + 32] & array[j + 48]
                      & array[j + 64] & array[j + 80] & array[j + 96] & array[j + 112]
                      & array[j + 128] & array[j + 144] & array[j + 160] & array[j + 176]
                      & array[j + 192] & array[j + 208] & array[j + 224] & array[j + 240]
                      & array[j + 256] & array[j + 272] & array[j + 288] & array[j + 304]
                      & array[j + 320] & array[j + 336] & array[j + 352] & array[j + 368]
                      & array[j + 384] & array[j + 400] & array[j + 416] & array[j + 432]
                      & array[j + 448] & array[j + 464] & array[j + 480] & array[j + 496]
                      & array[j + 512] & array[j + 528] & array[j + 544] & array[j + 560]
                      & array[j + 576] & array[j + 592] & array[j + 608] & array[j + 624]
                      & array[j + 640] & array[j + 656] & array[j + 672] & array[j + 688]
                      & array[j + 704] & array[j + 720] & array[j + 736] & array[j + 752];
        }
    }
}

// Reads every 8th word of the region: 48 words in each block of 384.
void inc8words()
{
    for (int p = 0; p < passes1; p++) {
        // 384 is 48 strides of 8. It does not divide 4096 either: the eleventh block starts at
        // 3840 and reads up to 4216.
        for (int j = 0; j < wordsToTest; j += 384) {
            andsum1 = andsum1 & array[j] & array[j + 8] & array[j + 16] & array[j + 24]
                      & array[j + 32] & array[j + 40] & array[j + 48] & array[j + 56]
                      & array[j + 64] & array[j + 72] & array[j + 80] & array[j + 88]
                      & array[j + 96] & array[j + 104] & array[j + 112] & array[j + 120]
                      & array[j + 128] & array[j + 136] & array[j + 144] & array[j + 152]
                      & array[j + 160] & array[j + 168] & array[j + 176] & array[j + 184]
                      & array[j + 192] & array[j + 200] & array[j + 208] & array[j + 216]
                      & array[j + 224] & array[j + 232] & array[j + 240] & array[j + 248]
                      & array[j + 256] & array[j + 264] & array[j + 272] & array[j + 280]
                      & array[j + 288] & array[j + 296] & array[j + 304] & array[j + 312]
                      & array[j + 320] & array[j + 328] & array[j + 336] & array[j + 344]
                      & array[j + 352] & array[j + 360] & array[j + 368] & array[j + 376];
        }
    }
}

// Reads every 4th word of the region: 64 words in each block of 256.
void inc4words()
{
    for (int p = 0; p < passes1; p++) {
        // From here on the block sizes are powers of two that divide every region size used, so
        // the reads stay within wordsToTest: for 4096 words the last block starts at 3840 and ends
        // at 4092.
        for (int j = 0; j < wordsToTest; j += 256) {
            andsum1 = andsum1 & array[j] & array[j + 4] & array[j + 8] & array[j + 12]
                      & array[j + 16] & array[j + 20] & array[j + 24] & array[j + 28]
                      & array[j + 32] & array[j + 36] & array[j + 40] & array[j + 44]
                      & array[j + 48] & array[j + 52] & array[j + 56] & array[j + 60]
                      & array[j + 64] & array[j + 68] & array[j + 72] & array[j + 76]
                      & array[j + 80] & array[j + 84] & array[j + 88] & array[j + 92]
                      & array[j + 96] & array[j + 100] & array[j + 104] & array[j + 108]
                      & array[j + 112] & array[j + 116] & array[j + 120] & array[j + 124]
                      & array[j + 128] & array[j + 132] & array[j + 136] & array[j + 140]
                      & array[j + 144] & array[j + 148] & array[j + 152] & array[j + 156]
                      & array[j + 160] & array[j + 164] & array[j + 168] & array[j + 172]
                      & array[j + 176] & array[j + 180] & array[j + 184] & array[j + 188]
                      & array[j + 192] & array[j + 196] & array[j + 200] & array[j + 204]
                      & array[j + 208] & array[j + 212] & array[j + 216] & array[j + 220]
                      & array[j + 224] & array[j + 228] & array[j + 232] & array[j + 236]
                      & array[j + 240] & array[j + 244] & array[j + 248] & array[j + 252];
        }
    }
}

// Reads every 2nd word of the region: 64 words in each block of 128.
void inc2words()
{
    for (int p = 0; p < passes1; p++) {
        // The step must equal the number of reads times the stride, here 64 * 2; a change to one
        // without the other would skip words or read some twice.
        for (int j = 0; j < wordsToTest; j += 128) {
            andsum1 = andsum1 & array[j] & array[j + 2] & array[j + 4] & array[j + 6]
                      & array[j + 8] & array[j + 10] & array[j + 12] & array[j + 14]
                      & array[j + 16] & array[j + 18] & array[j + 20] & array[j + 22]
                      & array[j + 24] & array[j + 26] & array[j + 28] & array[j + 30]
                      & array[j + 32] & array[j + 34] & array[j + 36] & array[j + 38]
                      & array[j + 40] & array[j + 42] & array[j + 44] & array[j + 46]
                      & array[j + 48] & array[j + 50] & array[j + 52] & array[j + 54]
                      & array[j + 56] & array[j + 58] & array[j + 60] & array[j + 62]
                      & array[j + 64] & array[j + 66] & array[j + 68] & array[j + 70]
                      & array[j + 72] & array[j + 74] & array[j + 76] & array[j + 78]
                      & array[j + 80] & array[j + 82] & array[j + 84] & array[j + 86]
                      & array[j + 88] & array[j + 90] & array[j + 92] & array[j + 94]
                      & array[j + 96] & array[j + 98] & array[j + 100] & array[j + 102]
                      & array[j + 104] & array[j + 106] & array[j + 108] & array[j + 110]
                      & array[j + 112] & array[j + 114] & array[j + 116] & array[j + 118]
                      & array[j + 120] & array[j + 122] & array[j + 124] & array[j + 126];
        }
    }
}

// Reads every word of the region: 64 words in each block of 64.
void inc1word()
{
    for (int p = 0; p < passes1; p++) {
        // With stride 1 the blocks join exactly: for 4096 words the last one covers 4032 to 4095.
        for (int j = 0; j < wordsToTest; j += 64) {
            andsum1 = andsum1 & array[j] & array[j + 1] & array[j + 2] & array[j + 3]
                      & array[j + 4] & array[j + 5] & array[j + 6] & array[j + 7]
                      & array[j + 8] & array[j + 9] & array[j + 10] & array[j + 11]
                      & array[j + 12] & array[j + 13] & array[j + 14] & array[j + 15]
                      & array[j + 16] & array[j + 17] & array[j + 18] & array[j + 19]
                      & array[j + 20] & array[j + 21] & array[j + 22] & array[j + 23]
                      & array[j + 24] & array[j + 25] & array[j + 26] & array[j + 27]
                      & array[j + 28] & array[j + 29] & array[j + 30] & array[j + 31]
                      & array[j + 32] & array[j + 33] & array[j + 34] & array[j + 35]
                      & array[j + 36] & array[j + 37] & array[j + 38] & array[j + 39]
                      & array[j + 40] & array[j + 41] & array[j + 42] & array[j + 43]
                      & array[j + 44] & array[j + 45] & array[j + 46] & array[j + 47]
                      & array[j + 48] & array[j + 49] & array[j + 50] & array[j + 51]
                      & array[j + 52] & array[j + 53] & array[j + 54] & array[j + 55]
                      & array[j + 56] & array[j + 57] & array[j + 58] & array[j + 59]
                      & array[j + 60] & array[j + 61] & array[j + 62] & array[j + 63];
        }
    }
}

void runAll()
{
    // The order is tied to calcPass, which stores the rate at testToRun - 1 and looks up
    // testIncrement by the same number, and so to the column headings, Inc32 first and Read last.
    // Another value reads nothing and leaves andsum1 as it was.
    switch (testToRun) {
    case 1: inc32words(); break;
    case 2: inc16words(); break;
    case 3: inc8words(); break;
    case 4: inc4words(); break;
    case 5: inc2words(); break;
    case 6: inc1word(); break;
    }
}

// Must run before the row's first read, with a count that covers the last block's overrun and does
// not exceed arrayWords. calcPass passes memoryWords + 1000, more than the overrun of a 768-word
// block can need.
void fillRegion(int words)
{
    for (int i = 0; i < words; i++) array[i] = andsumx;
}

// Writes one line into text, cut to size bytes including the terminator. Only the first six rates
// are read, in test order, so the caller's array may be longer.
void rowText(char* text, int size, int kbytes, const int rates[6])
{
    // One check covers the whole row, because the six tests share andsum1: a mismatch in any of
    // them replaces all the rates with the error line. If one read word were 0x55555554, the line
    // would show that value after "Was". Otherwise the widths, 8 and then six times 7, line up
    // with the headings printed by main.
    if (andsum1 != andsumx)
        std::snprintf(text, size, " Wrong result Expected 0x%8.8x Was 0x%8.8x at %d KB\n",
                      (unsigned)andsumx, (unsigned)andsum1, kbytes);
    else
        std::snprintf(text, size, "%8d%7d%7d%7d%7d%7d%7d\n", kbytes, rates[0], rates[1],
                      rates[2], rates[3], rates[4], rates[5]);
}
