// The eight Whetstone sections in single precision (the library functions of N5 and N8 in
// double precision), their per-section bookkeeping with the rates (their formulas in rates.h)
// and the pass calibration.
#include "whets.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assigned.h"
#include "cpuidh.h"
#include "rates.h"

SPDP results[9];
SPDP loop_time[9];
SPDP loop_mflops[9];
SPDP loop_mops[9];
char headings[9][18];
SPDP Check;
SPDP TimeUsed;

// Every value computed into a variable goes through assigned<SPDP>, so that on x87 it is
// rounded to single precision as C's assignment rule says, while each expression is
// evaluated as the processor does (in extended precision on x87, in single elsewhere).

void whetstones(int xtra, int x100, int calibrate)
{
    SPDP x, y, z;
    int j, k, l;
    SPDP e1[4];
    // Seconds charged to the current section, taken from secs after end_time and handed to pout.
    SPDP timeb;
    SPDP t = 0.49999975;  // 0x3EFFFFF8, 0.49999976 in single precision
    const SPDP t0 = t;
    const SPDP t1 = 0.50000025;  // 0x3F000004, 0.50000024
    const SPDP t2 = 2.0;

    // The check sum restarts with each run, unlike TimeUsed, which pout goes on adding to.
    Check = 0.0;

    // Inner counts are weight times x100, so an x100 of 100 gives n1 = 1200 and n4 = 21000.
    const int n1 = 12 * x100;
    const int n2 = 14 * x100;
    const int n3 = 345 * x100;
    const int n4 = 210 * x100;
    const int n5 = 32 * x100;
    const int n6 = 899 * x100;
    const int n7 = 616 * x100;
    const int n8 = 93 * x100;
    // N1 loops ten times its nominal count, and its time is divided by ten again before it is
    // charged.
    const int n1mult = 10;

    // ---- N1: array elements ----
    e1[0] = 1.0;
    e1[1] = -1.0;
    e1[2] = -1.0;
    e1[3] = -1.0;
    start_time();
    for (int ix = 0; ix < xtra; ix++) {
        for (int i = 0; i < n1 * n1mult; i++) {
            // Each line reads the elements updated just above it, so the four must stay in this
            // order. The first iteration turns 1, -1, -1, -1 into 0 and about -0.5, -0.75 and
            // -1.125.
            e1[0] = assigned<SPDP>((e1[0] + e1[1] + e1[2] - e1[3]) * t);
            e1[1] = assigned<SPDP>((e1[0] + e1[1] - e1[2] + e1[3]) * t);
            e1[2] = assigned<SPDP>((e1[0] - e1[1] + e1[2] + e1[3]) * t);
            e1[3] = assigned<SPDP>((-e1[0] + e1[1] + e1[2] + e1[3]) * t);
        }
        // Swaps t between 0.49999976 and 0.50000024, the value of t1, from one pass to the next.
        t = assigned<SPDP>(1.0 - t);
    }
    // After an odd number of passes t holds the other value, so it is put back for the next
    // section to start from t0.
    t = t0;
    end_time();
    timeb = secs / n1mult;
    pout("N1 floating point", whetstoneOperations(1, x100, xtra), 1, e1[3], timeb, calibrate, 1);

    // ---- N2: array as parameter ----
    start_time();
    for (int ix = 0; ix < xtra; ix++) {
        // e1 is not set again here: N2 carries on from the values N1 left, so its result depends
        // on N1 having run first.
        for (int i = 0; i < n2; i++) pa(e1, t, t2);
        t = assigned<SPDP>(1.0 - t);
    }
    t = t0;
    end_time();
    timeb = secs;
    pout("N2 floating point", whetstoneOperations(2, x100, xtra), 1, e1[3], timeb, calibrate, 2);

    // ---- N3: conditional jumps ----
    j = 1;
    start_time();
    for (int ix = 0; ix < xtra; ix++) {
        for (int i = 0; i < n3; i++) {
            // One iteration takes j from 1 through 2 and 1 to 0, the next from 0 through 3 and 0
            // back to 1. An even number of iterations therefore ends at 1.
            if (j == 1)
                j = 2;
            else
                j = 3;
            if (j > 2)
                j = 0;
            else
                j = 1;
            if (j < 1)
                j = 1;
            else
                j = 0;
        }
    }
    end_time();
    timeb = secs;
    pout("N3 if then else  ", whetstoneOperations(3, x100, xtra), 2, (SPDP)j, timeb, calibrate, 3);

    // ---- N4: integer arithmetic ----
    j = 1;
    k = 2;
    l = 3;
    e1[0] = 0.0;
    e1[1] = 0.0;
    start_time();
    for (int ix = 0; ix < xtra; ix++) {
        for (int i = 0; i < n4; i++) {
            // Starting from 1, 2, 3 the three statements give back j = 1, k = 2, l = 3, so the
            // subscripts below stay at 1 and 0, and each iteration adds 6 to both elements.
            j = j * (k - j) * (l - k);
            k = l * k - (l - j) * k;
            l = (l - k) * (k + j);
            e1[l - 2] = assigned<SPDP>(e1[l - 2] + j + k + l);
            e1[k - 2] = assigned<SPDP>(e1[k - 2] + j * k * l);
        }
    }
    end_time();
    timeb = secs;
    // Averages the sums per iteration: 6 + 6 = 12 for one pass.
    x = assigned<SPDP>((e1[0] + e1[1]) / (SPDP)n4 / (SPDP)xtra);
    pout("N4 fixed point   ", whetstoneOperations(4, x100, xtra), 2, x, timeb, calibrate, 4);

    // ---- N5: trigonometric functions, one iteration fewer than the count ----
    x = 0.5;
    y = 0.5;
    start_time();
    for (int ix = 0; ix < xtra; ix++) {
        for (int i = 1; i < n5; i++) {
            double dx = x, dy = y;
            x = assigned<SPDP>(
                t * std::atan(t2 * std::sin(dx) * std::cos(dx) /
                              (std::cos(dx + dy) + std::cos(dx - dy) - 1.0)));
            // y is computed from the x just assigned, so dx is reloaded, while dy still holds the
            // old y.
            dx = x;
            y = assigned<SPDP>(
                t * std::atan(t2 * std::sin(dy) * std::cos(dy) /
                              (std::cos(dx + dy) + std::cos(dx - dy) - 1.0)));
        }
        t = assigned<SPDP>(1.0 - t);
    }
    t = t0;
    end_time();
    timeb = secs;
    pout("N5 sin,cos etc.  ", whetstoneOperations(5, x100, xtra), 2, y, timeb, calibrate, 5);

    // ---- N6: procedure calls ----
    x = 1.0;
    y = 1.0;
    z = 1.0;
    start_time();
    for (int ix = 0; ix < xtra; ix++) {
        for (int i = 0; i < n6; i++) p3(&x, &y, &z, t, t1, t2);
    }
    end_time();
    timeb = secs;
    pout("N6 floating point", whetstoneOperations(6, x100, xtra), 1, z, timeb, calibrate, 6);

    // ---- N7: array references ----
    j = 0;
    k = 1;
    l = 2;
    e1[0] = 1.0;
    e1[1] = 2.0;
    e1[2] = 3.0;
    start_time();
    for (int ix = 0; ix < xtra; ix++) {
        // The elements go from 1, 2, 3 to 2, 3, 2, then alternate between 3, 2, 3 and 2, 3, 2. An
        // even number of calls leaves 3 in e1[2].
        for (int i = 0; i < n7; i++) po(e1, j, k, l);
    }
    end_time();
    timeb = secs;
    pout("N7 assignments   ", whetstoneOperations(7, x100, xtra), 2, e1[2], timeb, calibrate, 7);

    // ---- N8: standard functions ----
    x = 0.75;
    // Each step raises x to the power 1 / (2 * t1), slightly below 1, so x creeps up from 0.75
    // towards 1.
    start_time();
    for (int ix = 0; ix < xtra; ix++) {
        for (int i = 0; i < n8; i++)
            x = assigned<SPDP>(std::sqrt(std::exp(std::log((double)x) / t1)));
    }
    end_time();
    timeb = secs;
    pout("N8 exp,sqrt etc. ", whetstoneOperations(8, x100, xtra), 2, x, timeb, calibrate, 8);
}

// Works on the caller's array in place, so the values carry over from call to call.
void pa(SPDP e[4], SPDP t, SPDP t2)
{
    for (int j = 0; j < 6; j++) {
        e[0] = assigned<SPDP>((e[0] + e[1] + e[2] - e[3]) * t);
        e[1] = assigned<SPDP>((e[0] + e[1] - e[2] + e[3]) * t);
        e[2] = assigned<SPDP>((e[0] - e[1] + e[2] + e[3]) * t);
        e[3] = assigned<SPDP>((-e[0] + e[1] + e[2] + e[3]) / t2);
    }
}

// The old e1[j] is lost in the first assignment; the last one copies back the value that e1[k] had
// on entry.
void po(SPDP e1[4], int j, int k, int l)
{
    e1[j] = e1[k];
    e1[k] = e1[l];
    e1[l] = e1[j];
}

// The incoming x is overwritten before it is read, so only the old y and z, with the factors,
// decide the outcome.
void p3(SPDP* x, SPDP* y, SPDP* z, SPDP t, SPDP t1, SPDP t2)
{
    *x = *y;
    *y = *z;
    *x = assigned<SPDP>(t * (*x + *y));
    *y = assigned<SPDP>(t1 * (*x + *y));
    *z = assigned<SPDP>((*x + *y) / t2);
}

void pout(const char title[18], float ops, int type, SPDP checknum, SPDP time, int calibrate,
          int section)
{
    Check = assigned<SPDP>(Check + checknum);
    loop_time[section] = time;
    // A heading has room for 17 characters and the terminating null, which the padded titles fill
    // exactly.
    std::strcpy(headings[section], title);
    TimeUsed = assigned<SPDP>(TimeUsed + time);
    // The measured run prints this stored value, not its own checknum, so a first calibration run
    // has to come before it.
    if (calibrate == firstCalibrationRun) results[section] = checknum;
    // Calibration runs stop here and leave the rates untouched.
    if (calibrate != measuredRun) return;

    std::printf("%s %24.17f    ", headings[section], (double)results[section]);
    if (type == 1) {
        loop_mops[section] = mopsMarker;
        loop_mflops[section] = whetstoneRate(ops, time);
        std::printf(" %9.3f          %9.3f\n", (double)loop_mflops[section],
                    (double)loop_time[section]);
    } else {
        loop_mops[section] = whetstoneRate(ops, time);
        loop_mflops[section] = 0;
        std::printf("           %9.3f%9.3f\n", (double)loop_mops[section],
                    (double)loop_time[section]);
    }
}

int calibratePasses(CalibrationRun run, int duration)
{
    int xtra = 1;
    SPDP timeUsed = 0;
    std::printf("Calibrate\n");
    for (int calibrate = firstCalibrationRun; calibrate <= 10; calibrate++) {
        timeUsed = run(xtra, calibrate);
        std::printf("%11.2f Seconds %10.0lf   Passes (x 100)\n", (double)timeUsed, (double)xtra);
        // Leaving before the multiplication keeps xtra at the count that timeUsed belongs to. With
        // 10 seconds for 625 passes, the scaling below gives 10 * 625 / 10 = 625.
        if (timeUsed > 2.0) break;
        xtra = xtra * 5;
    }
    // A zero time would be a division by zero, so the count then stays as the loop left it. In
    // single precision INT_MAX rounds up to 2147483648, so the strict comparison keeps the cast
    // within range.
    if (timeUsed > 0) {
        // duration * xtra stays far inside an int: at most 10 * 5^10
        SPDP scaled = assigned<SPDP>((SPDP)(duration * xtra) / timeUsed);
        // a count beyond the int range (a timer that saw almost nothing) is held at its top
        xtra = scaled < (SPDP)INT_MAX ? (int)scaled : INT_MAX;
    }
    // A single pass of 12 seconds scales to 10 / 12, which truncates to 0 and is raised to 1 here.
    if (xtra < 1) xtra = 1;
    return xtra;
}
