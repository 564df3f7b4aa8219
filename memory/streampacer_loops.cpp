// streampacer's arrays, size rule and nine tests. Every pass walks its elements in steps of
// four with four written-out statements; the fills run outside the timed passes.
#include "streampacer_loops.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

double* xd;
double* yd;
int n1;
double runSecs = 0.1;

int rowsForSize(int size)
{
    if (size <= 120) return 11;
    if (size <= 250) return 15;
    if (size <= 500) return 16;
    if (size <= 1000) return 17;
    return 18;
}

int sizeArgument(int argc, char* argv[])
{
    if (argc < 3) return 0;
    long value = std::strtol(argv[2], nullptr, 10);  // 0 when no digits begin the text
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return (int)value;
}

std::size_t arrayBytes(int rows)
{
    return (std::size_t{1} << (rows + 1)) * 1024;
}

bool arraysInStep(std::uintptr_t x, std::uintptr_t y)
{
    const std::uintptr_t span = std::uintptr_t{32} << 20;
    const std::uintptr_t margin = std::uintptr_t{1} << 20;
    const std::uintptr_t offset = (x - y) % span;  // unsigned: y above x wraps round
    return offset < margin || offset > span - margin;
}

void* allocateApart(std::size_t bytes)
{
    // Mapped, not allocated, so that the spacer lies where the next mapping would whatever
    // malloc keeps for itself; PROT_NONE asks for no memory, only the addresses.
    const std::size_t spacerBytes = std::size_t{16} << 20;
    void* spacer = mmap(nullptr, spacerBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* array = std::malloc(bytes);
    if (spacer != MAP_FAILED) {
        munmap(spacer, spacerBytes);
        if (array == nullptr) array = std::malloc(bytes);  // in the spacer's room
    }
    return array;
}

int rowElements(int k)
{
    return 250 << k;
}

int startingPasses(int n)
{
    int passes = 6400000 / n;
    return passes < 1 ? 1 : passes;
}

// ---- Fills ------------------------------------------------------------------------------

// The arrays seen as 2n floats or 2n 32-bit integers.
static float* xf() { return reinterpret_cast<float*>(xd); }
static float* yf() { return reinterpret_cast<float*>(yd); }
static int32_t* xi() { return reinterpret_cast<int32_t*>(xd); }
static int32_t* yi() { return reinterpret_cast<int32_t*>(yd); }

// x = 1, y = 1 in double, for the multiply-add.
static void fillDoubleOnes(int n)
{
    for (int m = 0; m < n; m++) {
        xd[m] = 1.0;
        yd[m] = 1.0;
    }
}

static void fillFloatOnes(int n)
{
    float* x = xf();
    float* y = yf();
    for (int m = 0; m < 2 * n; m++) {
        x[m] = 1.0f;
        y[m] = 1.0f;
    }
}

// x = 0, y = 0 except its last element 1, for the integer multiply-add.
static void fillIntLastOne(int n)
{
    int32_t* x = xi();
    int32_t* y = yi();
    for (int m = 0; m < 2 * n; m++) {
        x[m] = 0;
        y[m] = 0;
    }
    y[2 * n - 1] = 1;
}

// x = 0, y = 1, for the adds.
static void fillDoubleAdd(int n)
{
    for (int m = 0; m < n; m++) {
        xd[m] = 0.0;
        yd[m] = 1.0;
    }
}

static void fillFloatAdd(int n)
{
    float* x = xf();
    float* y = yf();
    for (int m = 0; m < 2 * n; m++) {
        x[m] = 0.0f;
        y[m] = 1.0f;
    }
}

static void fillIntAdd(int n)
{
    int32_t* x = xi();
    int32_t* y = yi();
    for (int m = 0; m < 2 * n; m++) {
        x[m] = 0;
        y[m] = 1;
    }
}

// x = 0, y = m, for the copies.
static void fillDoubleIndex(int n)
{
    for (int m = 0; m < n; m++) {
        xd[m] = 0.0;
        yd[m] = m;
    }
}

static void fillFloatIndex(int n)
{
    float* x = xf();
    float* y = yf();
    for (int m = 0; m < 2 * n; m++) {
        x[m] = 0.0f;
        y[m] = (float)m;
    }
}

static void fillIntIndex(int n)
{
    int32_t* x = xi();
    int32_t* y = yi();
    for (int m = 0; m < 2 * n; m++) {
        x[m] = 0;
        y[m] = m;
    }
}

// ---- Timed passes -----------------------------------------------------------------------

// x[m] = x[m] + s * y[m] over n doubles.
static void doubleMulAdd(int n, int)
{
    double* x = xd;
    const double* y = yd;
    const double s = 1.00001;
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < n; m += 4) {
            x[m] = x[m] + s * y[m];
            x[m + 1] = x[m + 1] + s * y[m + 1];
            x[m + 2] = x[m + 2] + s * y[m + 2];
            x[m + 3] = x[m + 3] + s * y[m + 3];
        }
    }
}

// x[m] = x[m] + s * y[m] over 2n floats.
static void floatMulAdd(int n, int)
{
    float* x = xf();
    const float* y = yf();
    const float s = 1.0001f;
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < 2 * n; m += 4) {
            x[m] = x[m] + s * y[m];
            x[m + 1] = x[m + 1] + s * y[m + 1];
            x[m + 2] = x[m + 2] + s * y[m + 2];
            x[m + 3] = x[m + 3] + s * y[m + 3];
        }
    }
}

// x[m] = x[m] + s + y[m] over 2n ints, the addend s = passes0 changing sign after each pass.
static void intMulAdd(int n, int passes0)
{
    int32_t* x = xi();
    const int32_t* y = yi();
    int32_t s = passes0;
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < 2 * n; m += 4) {
            x[m] = x[m] + s + y[m];
            x[m + 1] = x[m + 1] + s + y[m + 1];
            x[m + 2] = x[m + 2] + s + y[m + 2];
            x[m + 3] = x[m + 3] + s + y[m + 3];
        }
        s = -s;
    }
}

// x[m] = x[m] + y[m] over n doubles.
static void doubleAdd(int n, int)
{
    double* x = xd;
    const double* y = yd;
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < n; m += 4) {
            x[m] = x[m] + y[m];
            x[m + 1] = x[m + 1] + y[m + 1];
            x[m + 2] = x[m + 2] + y[m + 2];
            x[m + 3] = x[m + 3] + y[m + 3];
        }
    }
}

static void floatAdd(int n, int)
{
    float* x = xf();
    const float* y = yf();
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < 2 * n; m += 4) {
            x[m] = x[m] + y[m];
            x[m + 1] = x[m + 1] + y[m + 1];
            x[m + 2] = x[m + 2] + y[m + 2];
            x[m + 3] = x[m + 3] + y[m + 3];
        }
    }
}

static void intAdd(int n, int)
{
    int32_t* x = xi();
    const int32_t* y = yi();
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < 2 * n; m += 4) {
            x[m] = x[m] + y[m];
            x[m + 1] = x[m + 1] + y[m + 1];
            x[m + 2] = x[m + 2] + y[m + 2];
            x[m + 3] = x[m + 3] + y[m + 3];
        }
    }
}

// x[m] = y[m] over n doubles.
static void doubleCopy(int n, int)
{
    double* x = xd;
    const double* y = yd;
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < n; m += 4) {
            x[m] = y[m];
            x[m + 1] = y[m + 1];
            x[m + 2] = y[m + 2];
            x[m + 3] = y[m + 3];
        }
    }
}

static void floatCopy(int n, int)
{
    float* x = xf();
    const float* y = yf();
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < 2 * n; m += 4) {
            x[m] = y[m];
            x[m + 1] = y[m + 1];
            x[m + 2] = y[m + 2];
            x[m + 3] = y[m + 3];
        }
    }
}

static void intCopy(int n, int)
{
    int32_t* x = xi();
    const int32_t* y = yi();
    for (int p = 0; p < n1; p++) {
        for (int m = 0; m < 2 * n; m += 4) {
            x[m] = y[m];
            x[m + 1] = y[m + 1];
            x[m + 2] = y[m + 2];
            x[m + 3] = y[m + 3];
        }
    }
}

const StreamTest streamTest[streamTests] = {
    {fillDoubleOnes, doubleMulAdd, 16}, {fillFloatOnes, floatMulAdd, 16},
    {fillIntLastOne, intMulAdd, 16},    {fillDoubleAdd, doubleAdd, 16},
    {fillFloatAdd, floatAdd, 16},       {fillIntAdd, intAdd, 16},
    {fillDoubleIndex, doubleCopy, 8},   {fillFloatIndex, floatCopy, 8},
    {fillIntIndex, intCopy, 8},
};
