// The signals whose default action ends a process, for the programs that must
// tidy up first. SIGKILL is not among them: it can't be caught.
#pragma once
#include <signal.h>

// Those sent from outside: the keyboard, kill, the shell, resource limits,
// timers and asynchronous I/O.
constexpr int SentEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                                     SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT, SIGIO};

// Those a program's own fault raises.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Calls f with each sent signal, the real-time ones included.
template <typename F>
void ForEachSentEndingSignal(F f) {
  for (int s : SentEndingSignals) f(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}
