// The catchable signals whose default action ends a process, their handlers installed where the
// action is still the default, and the end by the signal itself once the handler is done.
#include "endingsignals.h"

#include <cstring>
#include <unistd.h>

int endingSignals(int signals[], int capacity)
{
    // SIGKILL and SIGSTOP are absent because they cannot be caught.
    static const int fixed[] = {
        SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
        SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ,
        SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    int count = 0;
    for (int s : fixed)
        if (count < capacity) signals[count++] = s;
    // The C library may determine the real-time range at run time, so these signals are added by a
    // loop and not in the static table.
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
        if (count < capacity) signals[count++] = s;
    return count;
}

void catchEndingSignals(void (*handler)(int, siginfo_t*, void*))
{
    int signals[endingSignalRoom];
    const int count = endingSignals(signals, endingSignalRoom);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The mask is completed before the first handler is installed, so no ending signal can
    // interrupt another's handler.
    for (int i = 0; i < count; i++) sigaddset(&action.sa_mask, signals[i]);
    for (int i = 0; i < count; i++) {
        struct sigaction previous;
        if (sigaction(signals[i], nullptr, &previous) != 0) continue;  // not here (an emulator's own)
        // The flag is tested first because sa_handler is meaningful only without SA_SIGINFO.
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
        sigaction(signals[i], &action, nullptr);
    }
}

bool faultSignal(int signalNumber, const siginfo_t* info)
{
    const bool faultKind = signalNumber == SIGSEGV || signalNumber == SIGBUS ||
                           signalNumber == SIGFPE || signalNumber == SIGILL ||
                           signalNumber == SIGTRAP || signalNumber == SIGSYS;
    // A positive si_code marks a signal generated by the kernel; kill and sigqueue give zero or
    // negative codes.
    return faultKind && info != nullptr && info->si_code > 0;
}

void endBySignal(int signalNumber)
{
    // The default action must be back before the unblocking, since an instance already pending is
    // delivered at that moment. Without the unblocking, raise would leave the signal pending, as
    // it is blocked while its handler runs.
    signal(signalNumber, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signalNumber);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signalNumber);
    // Reached only if the signal did not end the process; SIGTERM (15) then gives status 143, the
    // shell's convention.
    _exit(128 + signalNumber);
}
