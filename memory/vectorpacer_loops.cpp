// vectorpacer's arrays, fills and six timed tests. The ordinary loops are vectorised by the
// compiler as it chooses; the vector tests call the hand-written routines.
#include "vectorpacer_loops.h"

#include <cstdio>

#include "checktime.h"
#include "cpuidh.h"
#include "rates.h"
#include "vectorpacer_vector.h"

float xs[vectorElements];
float ys[vectorElements];
int n1;
double runSecs = 0.2;
int errors;
char msg[100];
char resultchars[1000];

const int rowSize[vectorRows] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 256000, 1024000,
                                 4096000};

// The arrays seen as 32-bit integers.
static int32_t* xi() { return reinterpret_cast<int32_t*>(xs); }
static int32_t* yi() { return reinterpret_cast<int32_t*>(ys); }

// ---- Fills ------------------------------------------------------------------------------

// x = 1.0, y = 1.0, for the multiply-adds.
static void fillFloatOnes(int count)
{
    for (int m = 0; m < count; m++) {
        xs[m] = 1.0f;
        ys[m] = 1.0f;
    }
}

// x = 0.0, y = 1.0, for the float add.
static void fillFloatAdd(int count)
{
    for (int m = 0; m < count; m++) {
        xs[m] = 0.0f;
        ys[m] = 1.0f;
    }
}

// x = 0, y = 1, for the integer tests.
static void fillIntAdd(int count)
{
    int32_t* x = xi();
    int32_t* y = yi();
    for (int m = 0; m < count; m++) {
        x[m] = 0;
        y[m] = 1;
    }
}

// ---- Timed passes -----------------------------------------------------------------------

// Test 1: x[m] = x[m] + y[m] * s, an ordinary loop.
static void floatNorm(int count, int)
{
    const float s = 1.0001f;
    for (int p = 0; p < n1; p++)
        for (int m = 0; m < count; m++) xs[m] = xs[m] + ys[m] * s;
}

// Test 2: the same by the vector routine.
static void floatNeon(int count, int)
{
    const float s[4] = {1.0001f, 1.0001f, 1.0001f, 1.0001f};
    for (int p = 0; p < n1; p++) floatvplusvxc(xs, ys, s, count);
}

// Test 3: x[m] = x[m] + y[m] + s, an ordinary loop; s = passes0 changes sign after each pass.
static void intNorm(int count, int passes0)
{
    int32_t* x = xi();
    const int32_t* y = yi();
    int32_t s = passes0;
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < count; m++) x[m] = x[m] + y[m] + s;
        s = -s;
    }
}

// Test 4: the same by the vector routine, passes in pairs of +passes0 and -passes0, so an
// odd n1 runs one pass more.
static void intNeon(int count, int passes0)
{
    const int32_t plus[4] = {passes0, passes0, passes0, passes0};
    const int32_t minus[4] = {-passes0, -passes0, -passes0, -passes0};
    for (int p = 0; p < n1; p += 2) {
        intvplusvplusc(xi(), yi(), plus, count);
        intvplusvplusc(xi(), yi(), minus, count);
    }
}

// Test 5: x = x + y in float by the vector routine.
static void floatAdd(int count, int)
{
    for (int p = 0; p < n1; p++) floatvplusv(xs, ys, count);
}

// Test 6: x = x + y in 32-bit integers by the vector routine.
static void intAdd(int count, int)
{
    for (int p = 0; p < n1; p++) intvplusv(xi(), yi(), count);
}

const VectorTest vectorTest[vectorTests] = {
    {fillFloatOnes, floatNorm, false}, {fillFloatOnes, floatNeon, false},
    {fillIntAdd, intNorm, true},       {fillIntAdd, intNeon, true},
    {fillFloatAdd, floatAdd, false},   {fillIntAdd, intAdd, true},
};

// ---- Rows -------------------------------------------------------------------------------

void compareEnds(bool integers, int count)
{
    bool differ = integers ? xi()[0] != xi()[count - 1] : xs[0] != xs[count - 1];
    if (differ) errors++;
}

void rowResult(int i, int kbytes, const int rates[vectorTests])
{
    if (i == vectorRows - 1 && errors > 0)
        std::snprintf(msg, sizeof msg, "\n %d errors detected", errors);
    std::snprintf(resultchars, sizeof resultchars, "%8d%7d%7d%7d%7d%7d%7d%s\n", kbytes, rates[0],
                  rates[1], rates[2], rates[3], rates[4], rates[5], msg);
}

// Calibrates and times one test over count elements; returns its MB/second.
static int timeTest(const VectorTest& test, int count, int passes0, double mbPerPass)
{
    n1 = passes0;
    do {
        test.fill(count);
        start_time();
        test.run(count, passes0);
        end_time();
        checkTime(n1, runSecs);
    } while (secs < runSecs);
    compareEnds(test.integers, count);
    return (int)passMegabytesPerSecond(n1, mbPerPass, secs);
}

void mainLoops(int i)
{
    if (i == 0) errors = 0;
    const int n = rowSize[i];
    int passes0 = 6400000 / n;
    if (passes0 < 1) passes0 = 1;
    const int kbytes = (int)(n * 0.016);
    const double mbPerPass = vectorMegabytesPerPass(n);
    int rates[vectorTests];
    for (int t = 0; t < vectorTests; t++)
        rates[t] = timeTest(vectorTest[t], 2 * n, passes0, mbPerPass);
    rowResult(i, kbytes, rates);
}
