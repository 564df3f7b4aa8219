// The signals that end a program by default and can be caught: one list for the programs that
// remove what they made before they end, and the test of whether a signal came from a fault.
#pragma once

#include <csignal>

// Fills signals with every catchable signal whose default action ends the process (the
// real-time ones included); returns how many, at most capacity.
int endingSignals(int signals[], int capacity);
// Room for every signal endingSignals lists.
constexpr int endingSignalRoom = 96;

// Installs handler (SA_SIGINFO, with every ending signal blocked while it runs) for each ending
// signal whose action is still the default: a signal the program was started to ignore (nohup)
// stays ignored, and one a runtime handles already (a sanitizer's fault handler) stays its.
void catchEndingSignals(void (*handler)(int, siginfo_t*, void*));

// True when the signal is a fault of the program's own instruction (a segmentation fault, a bus
// error, ...), raised by the processor and not sent: its handler may not return, as the
// instruction would fault again.
bool faultSignal(int signalNumber, const siginfo_t* info);

// Ends the process by signalNumber with its default action, after a handler has done its work:
// only calls that are safe inside a signal handler.
[[noreturn]] void endBySignal(int signalNumber);
