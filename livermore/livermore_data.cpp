// Livermore data and checksums: the generator, the data block's initialisation and restores,
// the checksum of each kernel, the agreeing-digits rule and the comparisons with the expected
// table that are written to the results file.
//
// Build setting: LLOOPS_X86 (the x86 build: its expected table and its form of the advice line).
#include <cmath>
#include <cstring>

#include "livermore_data.h"

#if defined(LLOOPS_X86) && LLOOPS_X86
const double (&expectedSums)[partCount][kernelSlots] = expectedX86;
static const char* const adviceLine = " Compiler #define or values in LLloops might to be changed\n";
#else
const double (&expectedSums)[partCount][kernelSlots] = expectedArm;
static const char* const adviceLine =
    "\n Compiler #define or values in LLloops might to be changed\n";
#endif

DataBlock as1;
double sumscomp[partCount][kernelSlots];
int failCount;
int compareFail;
int nsRes;
int reliability;
int runRel;
FILE* outfile;

// ---- Generation -------------------------------------------------------------------------

void fillSequence(double values[], int count)
{
    // The offset 0.00135795 formed as 1.1 x 0.0012345 in double, one unit in the last place
    // above the decimal constant: only a level held in extended precision tells them apart.
    const double offset = 1.1 * 0.0012345;
    extended level = 1.0012345;
    double step = 0.0012345;
    for (int k = 0; k < count; k++) {
        level = step + level * (extended(1.0) - step);
        values[k] = (level - offset) * 0.1;
        step = -step;
    }
}

void iqranf()
{
    constexpr double seeds[partCount] = {256, 12491249, 1499352848};
    constexpr double modulus = 2147483647;
    double random = seeds[as2.part];
    for (int i = 0; i < 1001; i++) {
        // whole numbers below 2^53 throughout: exact in any precision
        random = random * 16807 - std::trunc(random * 16807 / modulus) * modulus;
        int k = static_cast<int>(random * 1000 / modulus);
        ix[i] = (k >= 0 && k <= 1000) ? k + 1 : i + 1;
    }
}

// Copies rows first to last, columns first to last, of a 7 x 101 array.
static void copyBlock(double (*to)[101], const double (*from)[101], int rows, int columns)
{
    for (int k = 1; k <= rows; k++)
        for (int j = 1; j <= columns; j++) to[k][j] = from[k][j];
}

void init(int which)
{
    const int n = as2.span;
    fillSequence(as1.sequence, fillAt::p);                       // u through sb
    fillSequence(as1.sequence + fillAt::p, fillAt::end - fillAt::p);  // p through u3
    fillSequence(as1.xtra + 1, 39);

    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 512; i++) p[i][j] = 1.0 + 0.5 * (512 * j + i);
    for (int i = 0; i < 96; i++) {
        e[i] = 1;
        f[i] = 1;
    }
    iqranf();
    for (int i = 0; i < 1001; i++) {
        dex[i] = -100 * dex[i];
        grd[i] = ix[i];
    }
    flx = 0.001;

    d[0] = 0x1.0511ee7c6ac93p+0;  // 1.01980486428764
    extended distance = d[0];
    for (int k = 1; k < 300; k++) {
        distance = distance + 0.0001 / distance;
        d[k] = distance;
    }

    // Kernel 16's tables: four blocks of the part's kernel-16 span.
    const int m = as2.n16;
    for (int block = 0; block < 4; block++) {
        for (int j = 1; j <= m; j++) {
            plan[block * m + j - 1] = extended(d[m - 1]) * (j + 1) / j;
            zone[block * m + j - 1] = 2 * j;
        }
    }
    zone[2 * m] = m;

    expmax = 20.0;
    if (which == 16) {
        as2.k2 = 0;
        as2.k3 = 0;
        r = d[n - 1];
        s = d[n - 2];
        t = d[n - 3];
    }
    if (which == 22) u[n - 1] = 19.8 * v[n - 1];
    if (which == 24) x[n / 2] = -1.0e10;

    std::memcpy(as1.x0, x, sizeof as1.x0);
    std::memcpy(as1.w0, w, sizeof as1.w0);
    std::memcpy(as1.px0, px, sizeof as1.px0);
    std::memcpy(as1.p0, p, sizeof as1.p0);
    std::memcpy(as1.h0, h, sizeof as1.h0);
    std::memcpy(as1.rh0, rh, sizeof as1.rh0);
    std::memcpy(as1.vxne0, vxne, sizeof as1.vxne0);
    std::memcpy(as1.zr0, zr, sizeof as1.zr0);
    std::memcpy(as1.zu0, zu, sizeof as1.zu0);
    std::memcpy(as1.zv0, zv, sizeof as1.zv0);
    std::memcpy(as1.zz0, zz, sizeof as1.zz0);
    std::memcpy(as1.za0, za, sizeof as1.za0);
    as1.stb5Saved = stb5;
    as1.xx0Saved = xx[0];
}

// ---- Restores between repetitions --------------------------------------------------------

void restore(int which)
{
    const int n = as2.span;
    switch (which) {
    case 2:
    case 5:
        std::memcpy(x, as1.x0, n * sizeof(double));
        break;
    case 4:
        x[5] = as1.x0[5];
        x[502] = as1.x0[502];
        x[999] = as1.x0[999];
        break;
    case 6:
        std::memcpy(w, as1.w0, n * sizeof(double));
        break;
    case 10:
        for (int i = 0; i < n; i++)
            for (int j = 4; j <= 12; j++) px[i][j] = as1.px0[i][j];
        break;
    case 13:
        std::memcpy(p, as1.p0, n * sizeof as1.p0[0]);
        std::memcpy(h, as1.h0, sizeof as1.h0);
        break;
    case 14:
        for (int i = 0; i < n; i++) {
            rh[ir[i] - 1] = as1.rh0[ir[i] - 1];
            rh[ir[i]] = as1.rh0[ir[i]];
        }
        break;
    case 17:
        std::memcpy(vxne, as1.vxne0, n * sizeof(double));
        break;
    case 18:
        copyBlock(zr, as1.zr0, 5, n - 1);
        copyBlock(zu, as1.zu0, 5, n - 1);
        copyBlock(zv, as1.zv0, 5, n - 1);
        copyBlock(zz, as1.zz0, 5, n - 1);
        break;
    case 21:
        std::memcpy(px, as1.px0, n * sizeof as1.px0[0]);
        break;
    case 23:
        copyBlock(za, as1.za0, 5, n - 1);
        break;
    }
    stb5 = as1.stb5Saved;
    xx[0] = as1.xx0Saved;
    as2.k2 = 0;
    as2.k3 = 0;
}

// ---- Checksums ---------------------------------------------------------------------------

// Where a checksum's running total lives between its terms: held in extended precision, or
// stored as a double after every term. The x86 table has the totals of kernels 9 and 10, of
// kernel 13's grid, and of kernels 15 and 23 stored, all others held; on processors without
// extended precision the two are the same.
enum Running { held, stored };

// total + the sum of (k + 1) * a[k] for k = 0 to count - 1, in that order.
static extended weightedSum(extended total, const double a[], int count, Running running = held)
{
    for (int k = 0; k < count; k++) {
        total = total + extended(k + 1) * a[k];
        if (running == stored) total = static_cast<double>(total);
    }
    return total;
}

// total + the sum of (k + 1) * (a[k] + b[k]) for k = 0 to count - 1.
static extended weightedPairSum(extended total, const double a[], const double b[], int count,
                                Running running = held)
{
    for (int k = 0; k < count; k++) {
        total = total + extended(k + 1) * (extended(a[k]) + b[k]);
        if (running == stored) total = static_cast<double>(total);
    }
    return total;
}

double kernelChecksum(int which)
{
    const int n = as2.span;
    switch (which) {
    case 1:
    case 7:
        return weightedSum(0, x, n);
    case 2:
        return weightedSum(0, x, 2 * n);
    case 3:
        return q;
    case 4:
        return weightedSum(0, v, 3);
    case 5:
    case 11:
        return weightedSum(0, x + 1, n - 1);
    case 6:
    case 22:
        return weightedSum(0, w, n);
    case 8: {
        const double* a1 = &u1[0][0][0];
        const double* a2 = &u2[0][0][0];
        const double* a3 = &u3[0][0][0];
        extended total = 0;
        for (int k = 0; k < 10 * n; k++) {
            const extended weight = k + 1;
            total = total + weight * a1[k] + weight * a2[k] + weight * a3[k];
        }
        return total;
    }
    case 9:
    case 10:
        return weightedSum(0, &px[0][0], 15 * n, stored);
    case 12:
        return weightedSum(0, x, n - 1);
    case 13:
        return weightedSum(weightedSum(0, &p[0][0], 8 * n), &h[0][0], 64 * (n / 8), stored);
    case 14:
        return weightedSum(weightedPairSum(0, xx, vx, n), rh, 67);
    case 15:
        return weightedPairSum(0, &vy[0][0], &vs[0][0], 7 * n, stored);
    case 16:
        return static_cast<double>(as2.k3 + as2.k2 + as2.j5 + as2.m16);
    case 17:
        return weightedPairSum(xnmResult, vxne, vxnd, n);
    case 18:
        return weightedPairSum(0, &zr[0][0], &zz[0][0], 7 * n);
    case 19:
        return weightedSum(stb5, b5, n);
    case 20:
        return weightedSum(0, xx + 1, n);
    case 21:
        return weightedSum(0, &px[0][0], 25 * n);
    case 23:
        return weightedSum(0, &za[0][0], 7 * n, stored);
    case 24:
        return as2.m24;
    }
    return 0;
}

void check(int which)
{
    const double a = as2.referenceSum;
    const double sum = as2.checksum[as2.part][which];
    int digits;
    if (a * sum < 0) {
        digits = 0;
    } else if (a == sum) {
        digits = 16;
    } else {
        const double smaller = std::fmin(std::fabs(a), std::fabs(sum));
        const double larger = std::fmax(std::fabs(a), std::fabs(sum));
        digits = static_cast<int>(std::fabs(std::log10(std::fabs(1.0 - smaller / larger))) + 0.5);
    }
    as2.accuracy[as2.part][which] = digits;
}

// ---- Comparisons -------------------------------------------------------------------------

// A checksum as the comparisons see it.
struct SumText {
    char text[32];
    explicit SumText(double value) { std::snprintf(text, sizeof text, "%22.15e", value); }
    bool operator==(const SumText& other) const { return std::strcmp(text, other.text) == 0; }
    bool operator!=(const SumText& other) const { return !(*this == other); }
};

// One repetition of a kernel in reliability mode: the first is compared with the expected
// table and becomes the comparison value; later ones, those of a measurement taken again
// included, are compared with that value. The repetitions of a measurement taken again are
// numbered on from those of the measurements before it.
static void checkRepetition(int which)
{
    const int part = as2.part;
    const long repetition =
        static_cast<long>(as2.remeasured) * as2.repeats[part][which] + as2.repDone;
    const SumText got(as2.checksum[part][which]);
    if (repetition == 1) {
        failCount = 0;
        sumscomp[part][which] = expectedSums[part][which];
        const SumText expected(expectedSums[part][which]);
        if (got != expected) {
            sumscomp[part][which] = as2.checksum[part][which];
            nsRes = 1;
            std::fprintf(outfile, " Section %d Test %2d pass %5ld Non-standard result was %s expected %s\n",
                         part + 1, which, repetition, got.text, expected.text);
        }
        return;
    }
    const SumText compared(sumscomp[part][which]);
    if (got == compared) return;
    failCount++;
    compareFail++;
    if (compareFail == 1) std::fprintf(outfile, " ERRORS - maximum of 5 reported per loop\n");
    if (failCount <= 5) {
        std::fprintf(outfile, " Section %d Test %2d pass %5ld Different result was %s expected %s\n",
                     part + 1, which, repetition, got.text, compared.text);
        std::fflush(outfile);
    }
}

// The end-of-run comparison of all 72 checksums with the expected table.
static void checkAll()
{
    int differing = 0;
    for (int part = 0; part < partCount; part++) {
        for (int which = 1; which <= kernelCount; which++) {
            const SumText got(as2.checksum[part][which]);
            const SumText expected(expectedSums[part][which]);
            if (got == expected) continue;
            std::fprintf(outfile, " Section %d Test %2d Non-standard result was %s expected %s\n",
                         part + 1, which, got.text, expected.text);
            differing++;
        }
    }
    std::fputs(differing ? adviceLine : " Numeric results were as expected\n", outfile);
    std::fputs("\n", outfile);
}

void checkOut(int which)
{
    if (which == 25)
        checkAll();
    else
        checkRepetition(which);
}
