// Unit tests of the ending signals: which signals are listed, where a handler is installed
// (not over an ignored signal or a runtime's own handler) and which deliveries are faults.
#include "endingsignals.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Does nothing when called; the tests recognise it by its address, and its three parameters are
// the form that SA_SIGINFO handlers take.
void noteSignal(int, siginfo_t*, void*) {}

std::set<int> listed()
{
    int signals[endingSignalRoom];
    const int count = endingSignals(signals, endingSignalRoom);
    // The set drops order and duplicates, so count() below answers 1 for a listed signal and 0 for
    // any other.
    return std::set<int>(signals, signals + count);
}

TEST(EndingSignals, EveryCatchableSignalThatEndsAProgram)
{
    const std::set<int> all = listed();
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGSYS, SIGSEGV, SIGBUS, SIGRTMIN, SIGRTMAX})
        EXPECT_EQ(all.count(s), 1u) << "signal " << s;
    // stopping, continuing, ignored by default, or not catchable at all
    for (int s : {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGWINCH, SIGURG})
        EXPECT_EQ(all.count(s), 0u) << "signal " << s;
    // Room for fewer signals than the list holds: the result is the number stored, not the full
    // length.
    int few[3];
    EXPECT_EQ(endingSignals(few, 3), 3) << "the list stops at the room given";
}

// Each case: the action before, and whether catchEndingSignals replaces it.
TEST(EndingSignals, HandlerOnlyWhereTheActionIsTheDefault)
{
    // Zeroed flags leave SA_SIGINFO clear, so sa_handler is the member in force.
    struct sigaction other {};
    other.sa_handler = [](int) {};
    const struct {
        int signalNumber;
        const char* before;  // "default", "ignored" or "handled"
        bool replaced;
    } cases[] = {{SIGUSR1, "default", true}, {SIGUSR2, "ignored", false},
                 {SIGALRM, "handled", false}, {SIGRTMIN, "default", true}};
    // Actions belong to the whole process, so each one is kept here and put back after its check.
    struct sigaction saved[4];
    for (int i = 0; i < 4; i++) {
        const auto& c = cases[i];
        ASSERT_EQ(sigaction(c.signalNumber, nullptr, &saved[i]), 0);
        // Set explicitly, since an ignored signal stays ignored across exec and the test may have
        // inherited one.
        if (std::string(c.before) == "default") signal(c.signalNumber, SIG_DFL);
        if (std::string(c.before) == "ignored") signal(c.signalNumber, SIG_IGN);
        if (std::string(c.before) == "handled") sigaction(c.signalNumber, &other, nullptr);
    }
    catchEndingSignals(noteSignal);
    for (int i = 0; i < 4; i++) {
        const auto& c = cases[i];
        struct sigaction now;
        ASSERT_EQ(sigaction(c.signalNumber, nullptr, &now), 0);
        // The flag is tested first because sa_sigaction may share storage with sa_handler and is
        // meaningful only with SA_SIGINFO.
        const bool ours = (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == noteSignal;
        EXPECT_EQ(ours, c.replaced) << "signal " << c.signalNumber << ", " << c.before;
        // A signal in sa_mask is blocked while the handler runs, so a SIGTERM arriving then stays
        // pending until it returns.
        if (ours) EXPECT_EQ(sigismember(&now.sa_mask, SIGTERM), 1) << "the others wait meanwhile";
        sigaction(c.signalNumber, &saved[i], nullptr);
    }
}

TEST(EndingSignals, FaultsAreTheProcessorsOnly)
{
    siginfo_t sent {};
    sent.si_code = SI_USER;
    siginfo_t raised {};
    // On Linux the kernel's own codes for a fault are positive, while SI_USER, which marks kill(),
    // is 0.
    raised.si_code = SEGV_MAPERR;
    EXPECT_TRUE(faultSignal(SIGSEGV, &raised));
    EXPECT_TRUE(faultSignal(SIGBUS, &raised));
    EXPECT_FALSE(faultSignal(SIGSEGV, &sent)) << "kill -SEGV can wait like any sent signal";
    // The same record with SIGTERM is no fault: the signal number counts as well as the code.
    EXPECT_FALSE(faultSignal(SIGTERM, &raised));
    EXPECT_FALSE(faultSignal(SIGSEGV, nullptr));
}

TEST(EndingSignals, EndsByTheSignalItself)
{
    // The statement runs in a child process, so its death leaves the test program running.
    // KilledBySignal reads the wait status, so an ordinary exit with a code such as 128 plus the
    // signal number would not pass.
    EXPECT_EXIT(
        {
            catchEndingSignals(noteSignal);
            endBySignal(SIGUSR1);
        },
        testing::KilledBySignal(SIGUSR1), "");
}

}  // namespace
