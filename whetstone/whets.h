// The Whetstone benchmark in single precision: its eight sections, their bookkeeping, and the
// rule that calibrates the pass count of the measured run.
#pragma once

using SPDP = float;  // every value of the benchmark is single precision
constexpr const char* precisionWord = "Single";

// Kinds of run of whetstones: the first calibration run records the result values, later
// calibration runs (2 to 10) only time the sections, the measured run prints them.
constexpr int measuredRun = 0;
constexpr int firstCalibrationRun = 1;

constexpr int sizeFactor = 100;  // inner iteration counts are base weights times this
constexpr SPDP mopsMarker = 99999;  // loop_mops of an MFLOPS-type section

// Per section 1 to 8 (element 0 is unused).
extern SPDP results[9];      // result values of the first calibration run
extern SPDP loop_time[9];    // seconds charged to each section in the last run
extern SPDP loop_mflops[9];  // MFLOPS of the measured run, 0 for MOPS-type sections
extern SPDP loop_mops[9];    // MOPS of the measured run, mopsMarker for MFLOPS-type sections
extern char headings[9][18];
extern SPDP Check;     // sum of the current run's result values
extern SPDP TimeUsed;  // sum of the current run's section times; the caller sets it to 0

// Runs the eight sections over xtra passes with inner counts of weight x x100; calibrate is
// the kind of run (measuredRun, firstCalibrationRun or 2 to 10).
void whetstones(int xtra, int x100, int calibrate);
// N2: six repetitions of the N1 update of e, the last element divided by t2.
void pa(SPDP e[4], SPDP t, SPDP t2);
// N6: the procedure on three variables.
void p3(SPDP* x, SPDP* y, SPDP* z, SPDP t, SPDP t1, SPDP t2);
// N7: e1[j] = e1[k]; e1[k] = e1[l]; e1[l] = e1[j].
void po(SPDP e1[4], int j, int k, int l);
// Bookkeeping after a section: check sum, times, heading, recorded result and, in the
// measured run, its rate and console line. type 1 = MFLOPS, 2 = MOPS.
void pout(const char title[18], float ops, int type, SPDP checknum, SPDP time, int calibrate,
          int section);

// A calibration run: times whetstones over the given passes with the given run kind and
// returns its TimeUsed.
using CalibrationRun = SPDP (*)(int passes, int calibrate);
// Calibrates the pass count: runs 1, 5, 25, ... passes (at most ten runs, printing a line
// for each) until a run takes more than 2 seconds, then scales the count to about
// duration seconds. Returns the pass count of the measured run, at least 1.
int calibratePasses(CalibrationRun run, int duration = 10);
