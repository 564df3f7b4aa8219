// Linpack benchmark driver: solves the generated 100 x 100 system, calibrates the pass count,
// times two series of factorisations and solves, and appends a report to Linpack.txt.
//
// Build settings: LINPACK_SINGLE (working precision float), LINPACK_NEON_DAXPY (the
// NEON-intrinsics build, whose headings differ), LINPACK_EXPECTED (the expected-text set),
// BUILD_LABEL, and the frame's time source.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpuidh.h"
#include "rates.h"
#include "linpack_kernels.h"

#if defined(LINPACK_NEON_DAXPY) && LINPACK_NEON_DAXPY
// Within this file the constant chooses only headings and message wording. A macro that is
// undefined or 0 gives false.
constexpr bool neonIntrinsics = true;
#else
constexpr bool neonIntrinsics = false;
#endif

// ---- Numeric check tables ---------------------------------------------------------------

constexpr int checkEntries = 5;
using CheckTexts = const char* [checkEntries];

// The order is shared by the expected tables below and by the checked array in main; an entry
// moved in one place must move in all of them.
constexpr CheckTexts checkNames = {"norm. resid", "resid      ", "machep     ", "x[0]-1     ",
                                   "x[n-1]-1   "};
// The texts are compared as strings, so the leading blanks count: all entries are 16 characters
// wide, as the formats in checkResults print them.
constexpr CheckTexts expectedDoubleArm = {"             1.7", "  7.41628980e-14",
                                          "  2.22044605e-16", " -1.49880108e-14",
                                          " -1.89848137e-14"};
constexpr CheckTexts expectedDoubleX86 = {"             1.9", "  8.39915160e-14",
                                          "  2.22044605e-16", " -6.22835117e-14",
                                          " -4.16333634e-14"};
constexpr CheckTexts expectedSingle = {"             1.6", "  3.80277634e-05",
                                       "  1.19209290e-07", " -1.38282776e-05",
                                       " -7.51018524e-06"};
// The build setting has to expand to the name of one of the tables above, for example
// expectedSingle.
constexpr const CheckTexts& expectedTexts = LINPACK_EXPECTED;

// ---- Program state ----------------------------------------------------------------------

static Real a[200 * 201];
// The second series uses this matrix, whose columns lie 200 apart; those of a lie 201 apart. Only
// the first 100 rows of a column belong to the system.
static Real aa[200 * 200];
// Holds the right-hand side after matgen and the solution after dgesl, which overwrites it.
static Real b[200];
static Real x[200];
// Row exchanges recorded by dgefa. dgesl needs them together with the factors from the same call.
static int ipvt[200];

static int n;
static int lda;
static int ldaa;
// Passes per measurement. main sets it from the calibration before the first timeSeries call,
// which divides by it.
static int ntimes;
// Rows 0 to 5 are the columns of timeHeading, from dgefa to ratio. The second index is the
// measurement: 0 for the single first pass, 1 to 5 and 7 to 11 for the two series, 6 and 12 for
// their averages, which fill row 3 only.
static Real atime[9][15];
static double runSecs = 1.0;

static const char* const timeHeading =
    "      dgefa      dgesl      total     Mflops       unit      ratio\n";

// Writes one column of the timing table to standard error.
static void print_time(int row)
{
    std::fprintf(stderr, "%11.5f%11.5f%11.5f%11.2f%11.4f%11.4f\n", (double)atime[0][row],
                 (double)atime[1][row], (double)atime[2][row], (double)atime[3][row],
                 (double)atime[4][row], (double)atime[5][row]);
}

// Repeats generation and factorisation until one measurement passes runSecs; returns the count.
static int calibrate(int count, bool withFactorisation)
{
    int info;  // status of dgefa, never read (the frame's info is its input stream)
    for (int tries = 1;; tries++) {
        start_time();
        for (int i = 0; i < count; i++) {
            Real norma;
            // dgefa replaces the matrix with its factors, so a new one has to be generated for the
            // next pass.
            matgen(a, lda, n, b, &norma);
            if (withFactorisation) dgefa(a, lda, n, ipvt, &info);
        }
        end_time();
        std::fprintf(stderr, "%10d times %6.2f seconds\n", count, secs);
        // The return comes before count grows, so the global secs still belongs to the count
        // returned; main relies on this when it divides one by the other. The limit of 20 tries
        // ends the loop even if the time is never reached.
        if (secs > runSecs || tries == 20) return count;
        // If 10 passes take 0.004 s, the counts go 10, 100, 1000 (0.4 s), 2000 (0.8 s) and 4000
        // (1.6 s), and 4000 is returned.
        count = (secs < 0.1) ? count * 10 : count * 2;
    }
}

// One timed series of five measurements on matrix m (leading dimension ld), filling columns
// first to first + 4 and their average in column first + 5.
static void timeSeries(Real m[], int ld, int first, double overhead, Real ops)
{
    std::fprintf(stderr, "Times for array with leading dimension of%4d\n\n", ld);
    std::fprintf(stderr, "%s", timeHeading);
    int info;
    // Time spent in matgen within the timed loop below. It cannot be left out of the loop, because
    // each factorisation needs a fresh matrix, so it is subtracted afterwards.
    double generation = ntimes * overhead;
    Real sum = 0;
    for (int j = first; j < first + 5; j++) {
        start_time();
        for (int i = 0; i < ntimes; i++) {
            Real norma;
            matgen(m, ld, n, b, &norma);
            dgefa(m, ld, n, ipvt, &info);
        }
        end_time();
        // With 1000 passes in 1.2 s and 0.0002 s for a generation, (1.2 - 0.2) / 1000 gives 0.001
        // s for dgefa.
        atime[0][j] = (secs - generation) / ntimes;

        start_time();
        // The factors stay as dgefa left them, so no matrix is generated here and no overhead is
        // subtracted. b is not renewed either: later passes start from the previous solution,
        // which suits timing but gives no result to check.
        for (int i = 0; i < ntimes; i++) dgesl(m, ld, n, ipvt, b, 0);
        end_time();
        atime[1][j] = secs / ntimes;

        atime[2][j] = atime[0][j] + atime[1][j];
        atime[3][j] = mflopsOf(ops, atime[2][j]);
        atime[4][j] = 2.0e0 / atime[3][j];
        atime[5][j] = atime[2][j] / 0.056;
        sum = sum + atime[3][j];
        print_time(j);
    }
    // An average of the five rates, not a rate worked out from the average time.
    atime[3][first + 5] = sum / 5;
}

// Largest Mflops of the five columns from first, starting from 0.
static Real seriesBest(int first)
{
    Real best = 0;
    for (int j = first; j < first + 5; j++)
        if (atime[3][j] > best) best = atime[3][j];
    return best;
}

// Appends one mismatch line per entry that differs from its expected text; returns the count.
static int checkResults(FILE* results, const CheckTexts& expected, const Real values[])
{
    // 20 characters hold the 16 of the format and the closing zero.
    char got[checkEntries][20];
    std::snprintf(got[0], sizeof got[0], "%16.1f", (double)values[0]);
    for (int i = 1; i < checkEntries; i++)
        std::snprintf(got[i], sizeof got[i], "%16.8e", (double)values[i]);
    int errors = 0;
    for (int i = 0; i < checkEntries; i++) {
        // What counts is the printed text: a difference beyond the eighth decimal passes, while
        // 7.41628981e-14 in place of 7.41628980e-14 is reported.
        if (std::strcmp(got[i], expected[i]) != 0) {
            std::fprintf(results, " Variable %s Non-standard result was %s instead of %s\n",
                         checkNames[i], got[i], expected[i]);
            errors++;
        }
    }
    return errors;
}

// The order of the stages matters: the first solve supplies the numbers checked in the report, and
// the calibration supplies the overhead and the pass count without which the two series cannot be
// timed.
int main(int argc, char* argv[])
{
    bool skipPrompt = promptSkipped(argc, argv);
    std::printf("\n");
    getDetails();
    ResultsFile results("Linpack.txt", standardOpenFailure);
    FILE* outfile = results.get();

    n = 100;
    lda = 201;
    ldaa = 200;
    const Real ops = linpackOperations(n);

    // ---- Heading ----
    std::printf("##########################################\n");
    if (neonIntrinsics) {
        std::printf("%s ", precisionWord);
        std::printf("Precision Linpack Benchmark - Linux Version in 'C/C++'\n\n");
        std::printf("%s\n\n", BUILD_LABEL);
    } else {
        std::printf("%s ", "Unrolled");
        std::printf("%s ", precisionWord);
        std::printf("Precision Linpack Benchmark - Linux Version in 'C/C++'\n\n");
        std::printf("Optimisation %s\n\n", BUILD_LABEL);
    }

    // ---- First solve and residual check ----
    int info;
    Real norma;
    matgen(a, lda, n, b, &norma);
    start_time();
    dgefa(a, lda, n, ipvt, &info);
    end_time();
    atime[0][0] = secs;
    start_time();
    dgesl(a, lda, n, ipvt, b, 0);
    end_time();
    atime[1][0] = secs;
    Real total = atime[0][0] + atime[1][0];

    // The solution is saved before matgen fills b again. The matrix has to be regenerated too,
    // since a now holds the factors.
    for (int i = 0; i < n; i++) x[i] = b[i];
    matgen(a, lda, n, b, &norma);
    // dmxpy adds a * x to its vector, so starting from -b leaves the residual a * x - b in b.
    for (int i = 0; i < n; i++) b[i] = -b[i];
    dmxpy(n, b, n, lda, x, a);
    Real resid = 0;
    Real normx = 0;
    for (int i = 0; i < n; i++) {
        // Both loops keep the largest absolute value, so resid and normx are maximum norms.
        resid = (resid > std::fabs(b[i])) ? resid : std::fabs(b[i]);
        normx = (normx > std::fabs(x[i])) ? normx : std::fabs(x[i]);
    }
    Real eps = epslon((Real)1);
    // Dividing by the size of the system, the norms and the machine precision makes the residual
    // comparable between precisions: about 7.4e-14 in double and 3.8e-05 in single come out as 1.7
    // and 1.6.
    Real residn = assigned(resid / (n * norma * normx * eps));
    // The generated system has a solution of all ones, so the distance from 1 is the error of that
    // element.
    Real firstError = x[0] - 1;
    Real lastError = x[n - 1] - 1;

    std::printf("norm resid      resid           machep");
    std::printf("         x[0]-1          x[n-1]-1\n");
    std::printf("%6.1f %17.8e%17.8e%17.8e%17.8e\n\n", (double)residn, (double)resid, (double)eps,
                (double)firstError, (double)lastError);

    std::fprintf(stderr, "Times are reported for matrices of order        %5d\n", n);
    std::fprintf(stderr, "1 pass times for array with leading dimension of%5d\n\n", lda);
    std::fprintf(stderr, "%s", timeHeading);

    atime[2][0] = total;
    // One pass can be shorter than the clock can show. A total of 0 then gives zeros here instead
    // of a division by zero.
    if (total > 0.0) {
        atime[3][0] = mflopsOf(ops, total);
        atime[4][0] = 2.0 / atime[3][0];
    } else {
        atime[3][0] = 0.0;
        atime[4][0] = 0.0;
    }
    atime[5][0] = total / 0.056;
    print_time(0);

    // ---- Calibration: generation overhead, then passes per measurement ----
    std::fprintf(stderr, "\nCalculating matgen overhead\n");
    int overheadCount = calibrate(10, false);
    // secs still holds the last measurement made inside calibrate, the one that belongs to
    // overheadCount.
    double overhead1 = secs / overheadCount;
    std::fprintf(stderr, "Overhead for 1 matgen %12.5f seconds\n\n", overhead1);

    std::fprintf(stderr, "Calculating matgen/dgefa passes for %d seconds\n", (int)runSecs);
    ntimes = calibrate(10, true);
    // Scales the count to runSecs: 4000 passes in 1.6 s become 2500 for 1 second.
    ntimes = (int)(runSecs * ntimes / secs);
    // The cast cuts off the fraction, so 10 passes in 15 s would give 0, and timeSeries would then
    // divide by zero.
    if (ntimes == 0) ntimes = 1;
    std::fprintf(stderr, "Passes used %10d \n\n", ntimes);

    // ---- Measured series ----
    timeSeries(a, lda, 1, overhead1, ops);
    std::fprintf(stderr, "Average                          %11.2f\n", (double)atime[3][6]);

    std::fprintf(stderr, "\nCalculating matgen2 overhead\n");
    start_time();
    // The generation overhead is measured again for the other leading dimension, with the count
    // already found, so no second calibration is needed.
    for (int i = 0; i < overheadCount; i++) matgen(aa, ldaa, n, b, &norma);
    end_time();
    double overhead2 = secs / overheadCount;
    std::fprintf(stderr, "Overhead for 1 matgen %12.5f seconds\n\n", overhead2);

    timeSeries(aa, ldaa, 7, overhead2, ops);
    std::fprintf(stderr, "Average                          %11.2f\n\n", (double)atime[3][12]);

    // ---- Summary ----
    echoDetails();
    // Standard error gets the slower of the two averages. The report file gets another figure, the
    // slower of the two best results, so the two need not agree.
    Real slowerAverage = (atime[3][6] < atime[3][12]) ? atime[3][6] : atime[3][12];
    std::fprintf(stderr, "\n");
    if (!neonIntrinsics) std::fprintf(stderr, "%s ", "Unrolled");
    std::fprintf(stderr, "%s ", precisionWord);
    std::fprintf(stderr, " Precision %11.2f Mflops \n\n", (double)slowerAverage);

    Real best1 = seriesBest(1);
    Real best7 = seriesBest(7);
    Real speed = (best1 < best7) ? best1 : best7;

    // ---- Report ----
    local_time();
    std::fprintf(outfile, " ########################################################\n\n");
    if (neonIntrinsics) {
        std::fprintf(outfile, " Linpack %s Precision Benchmark n @ 100\n", precisionWord);
        std::fprintf(outfile, " %s, %s\n", BUILD_LABEL, timeday);
    } else {
        std::fprintf(outfile, " Linpack %s Precision %s Benchmark n @ 100\n", precisionWord,
                     "Unrolled");
        std::fprintf(outfile, " Optimisation %s, %s\n", BUILD_LABEL, timeday);
    }
    std::fprintf(outfile, " Speed %10.2f MFLOPS\n\n", (double)speed);

    // Same order as checkNames, with the normalised residual first because checkResults prints
    // entry 0 with one decimal and the others with eight.
    const Real checked[checkEntries] = {residn, resid, eps, firstError, lastError};
    // The call has already written its mismatch lines to the report when the test is made, so they
    // stand above the closing message.
    if (checkResults(outfile, expectedTexts, checked) != 0) {
        std::printf(" Different numeric results - see linpack.txt\n");
        if (neonIntrinsics)
            std::fprintf(outfile,
                         "\n Compiler #define or values in linpack.c might need to be changed\n\n");
        else
            std::fprintf(outfile,
                         "\n Compiler #define or values in linpack.c might to be changed\n\n");
    } else {
        std::fprintf(outfile, " Numeric results were as expected\n\n");
    }
    std::fprintf(outfile, " ########################################################\n\n");
    std::fprintf(outfile, "\n");

    // ---- System description and closing prompt ----
    reportDetails(outfile);
    std::printf("\n");
    if (!skipPrompt) askAdditional(outfile, "linpack.txt");
    return 0;
}
