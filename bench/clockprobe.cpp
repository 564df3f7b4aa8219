// Clock probe for bench/cpu_spread.py: the core's running clock from a chain of dependent adds.
//
// Each add waits for the one before, so the chain takes one clock cycle per add on any
// x86 processor of the last twenty years, whatever the caches and the memory are doing;
// adds per CPU second (CLOCK_PROCESS_CPUTIME_ID, so time the process did not run is not
// counted) are then the clock rate. Four such chains side by side can take four integer
// units a cycle: fewer adds per clock cycle there mean that another thread shares the
// physical core (a hardware thread of the host's, invisible inside a virtual machine).
// Prints the clock in GHz and the four chains' adds per nanosecond.
#include <cstdio>
#include <ctime>

static double cpuSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// `rounds` x 16 dependent adds.
static unsigned long chain(unsigned long rounds)
{
    unsigned long x = 0;
    for (unsigned long i = 0; i < rounds; i++) {
        asm volatile(
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
            : "+r"(x));
    }
    return x;
}

// `rounds` x 4 chains of 4 dependent adds, the chains independent of each other: as many
// adds a cycle as the core has integer units free for this thread (four on AMD Zen).
static unsigned long chains(unsigned long rounds)
{
    unsigned long a = 0, b = 0, c = 0, d = 0;
    for (unsigned long i = 0; i < rounds; i++) {
        asm volatile(
            "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
            "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
            "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
            "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3"
            : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
    }
    return a + b + c + d;
}

// Billions of adds per CPU second of `run` (16 adds a round), over a run of 0.2 s or more.
static double addsPerNs(unsigned long (*run)(unsigned long))
{
    for (unsigned long rounds = 1000000;; rounds *= 2) {
        const double t0 = cpuSeconds();
        run(rounds);
        const double took = cpuSeconds() - t0;
        if (took >= 0.2) return rounds * 16.0 / took / 1e9;
    }
}

// Prints the clock in GHz (one chain) and the adds per ns of four chains.
int main()
{
    const double ghz = addsPerNs(chain);
    std::printf("%.4f %.4f\n", ghz, addsPerNs(chains));
    return 0;
}
