// Reference copy loop for bench/memory_copy.py: x[m]=y[m] over two arrays, timed on its own.
//
// Written apart from streampacer so that its figures can be set beside streampacer's
// x[m]=y[m] columns: the same element types (double, 32-bit int), four written-out
// statements per step, the same row sizes, the same pass calibration (ten times the passes
// after a run under an eighth of 0.1 s, else enough passes for 1.25 x 0.1 s, until a run
// lasts 0.1 s), the same refill before every timed run. Only the passes are timed, with
// clock_gettime; the rate counts the bytes read from y, in units of 10^6 bytes.
//
//   copyref double|int32 KB... [--alloc exact|pow2]
//
// Each KB is a row's data in both arrays, in units of 1000 bytes (65536 is 2 x 32.768 MB).
// The arrays are two mallocs made before the first row: "exact" (the default) sizes each
// for the largest row given; "pow2" sizes each as streampacer does for its largest row,
// the power of two 2^(rows+1) KiB, so that they lie as streampacer's did.
// One line per row: KB, MB/s by CLOCK_MONOTONIC (which the calibration follows), MB/s by
// CLOCK_PROCESS_CPUTIME_ID and by getrusage's user time over the same run, its passes and
// monotonic seconds, and the distance from y up to x in bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/time.h>

namespace {

const double targetSecs = 0.1;

// The three readings taken around every timed run.
struct Reading {
    double wall;
    double cpu;
    double user;
};

Reading now()
{
    struct timespec wall;
    struct timespec cpu;
    struct rusage ru;
    clock_gettime(CLOCK_MONOTONIC, &wall);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    getrusage(RUSAGE_SELF, &ru);
    return {wall.tv_sec + wall.tv_nsec * 1e-9, cpu.tv_sec + cpu.tv_nsec * 1e-9,
            ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6};
}

// The copy passes over a row of `doubles` x 8 bytes, kept out of line so that the timed
// stretch is one call.
template <class T>
__attribute__((noinline)) void copyPasses(T* dst, const T* src, int doubles, int passes)
{
    constexpr int perDouble = sizeof(double) / sizeof(T);
    for (int p = 0; p < passes; p++) {
        for (int m = 0; m < perDouble * doubles; m += 4) {
            dst[m] = src[m];
            dst[m + 1] = src[m + 1];
            dst[m + 2] = src[m + 2];
            dst[m + 3] = src[m + 3];
        }
    }
}

template <class T>
__attribute__((noinline)) void refill(T* dst, T* src, int count)
{
    for (int m = 0; m < count; m++) {
        dst[m] = 0;
        src[m] = (T)m;
    }
}

struct RowResult {
    double wallRate;
    double cpuRate;
    double userRate;
    double wallSecs;
    int passes;
};

// Calibrates and times one row of `doubles` x 8 bytes of T.
template <class T>
RowResult measureRow(T* x, T* y, int doubles, int startPasses)
{
    const int count = doubles * (int)(sizeof(double) / sizeof(T));
    const double mbPerPass = (double)count * sizeof(T) / 1e6;
    int passes = startPasses;
    for (;;) {
        refill(x, y, count);
        const Reading t0 = now();
        copyPasses(x, y, doubles, passes);
        const Reading t1 = now();
        const double took = t1.wall - t0.wall;
        if (took >= targetSecs) {
            return {passes * mbPerPass / took, passes * mbPerPass / (t1.cpu - t0.cpu),
                    passes * mbPerPass / (t1.user - t0.user), took, passes};
        }
        if (took < targetSecs * 0.125)
            passes *= 10;
        else
            passes = (int)(1.0 + (targetSecs * 1.25 / took) * passes);
    }
}

// Doubles per array in a row of `kb` KB of both arrays.
int rowDoubles(int kb)
{
    return (int)((long long)kb * 1000 / 16);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: copyref double|int32 KB... [--alloc exact|pow2]\n");
        return 2;
    }
    const bool isDouble = std::strcmp(argv[1], "double") == 0;
    if (!isDouble && std::strcmp(argv[1], "int32") != 0) {
        std::fprintf(stderr, "copyref: the type is double or int32\n");
        return 2;
    }
    bool pow2 = false;
    int sizes[32];
    int nsizes = 0;
    int largest = 0;
    for (int a = 2; a < argc; a++) {
        if (std::strcmp(argv[a], "--alloc") == 0 && a + 1 < argc) {
            pow2 = std::strcmp(argv[++a], "pow2") == 0;
        } else if (nsizes < 32 && std::atoi(argv[a]) >= 16) {
            sizes[nsizes] = std::atoi(argv[a]);
            if (sizes[nsizes] > largest) largest = sizes[nsizes];
            nsizes++;
        } else {
            std::fprintf(stderr, "copyref: %s is no row size\n", argv[a]);
            return 2;
        }
    }

    // ---- Arrays: x, then y, each for the largest row ----
    std::size_t bytes = (std::size_t)rowDoubles(largest) * sizeof(double);
    if (pow2) {
        std::size_t kb = 8;  // streampacer's rows run 8, 16, ... 2^(rows+2) KB
        while (kb < (std::size_t)largest) kb *= 2;
        bytes = kb * 512;    // 2^(rows+1) KiB
    }
    char* xs = static_cast<char*>(std::malloc(bytes));
    char* ys = static_cast<char*>(std::malloc(bytes));
    if (xs == nullptr || ys == nullptr) {
        std::fprintf(stderr, "copyref: cannot allocate 2 x %zu bytes\n", bytes);
        return 1;
    }
    const long long apart = (long long)((intptr_t)xs - (intptr_t)ys);

    // ---- Rows ----
    for (int s = 0; s < nsizes; s++) {
        const int doubles = rowDoubles(sizes[s]);
        int startPasses = 6400000 / doubles;
        if (startPasses < 1) startPasses = 1;
        const RowResult r =
            isDouble ? measureRow(reinterpret_cast<double*>(xs), reinterpret_cast<double*>(ys),
                                  doubles, startPasses)
                     : measureRow(reinterpret_cast<int32_t*>(xs),
                                  reinterpret_cast<int32_t*>(ys), doubles, startPasses);
        std::printf("%d %.1f %.1f %.1f %d %.6f %lld\n", sizes[s], r.wallRate, r.cpuRate,
                    r.userRate, r.passes, r.wallSecs, apart);
        std::fflush(stdout);
    }
    std::free(ys);
    std::free(xs);
    return 0;
}
