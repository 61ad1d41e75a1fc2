// The signals the show handles: those that end it give the terminal back
// with what SetRestore worked out beforehand, then end the program by that
// same signal; a stop gives it back and takes it again on SIGCONT; a crash
// gives it back and lets the default action follow; a resize is noted.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/ending_signals.h"
#include "host/signals.h"
#include "player/terminal.h"
#include "player/terminal_state.h"

namespace terminal {

constinit State Shared;

namespace {

void OnEndingSignal(int sig) {
  // A write under way ends its escape sequence first; it waits for nothing else.
  if (Shared.writer.in_write.load()) {
    int was = Shared.writer.pending.load();
    if (was == 0 || was == SIGTSTP) Shared.writer.pending = sig;
    return;
  }
  RestoreForSignal(sig);
  Die(sig);
}

void OnCrash(int sig) {
  int saved = errno;
  RestoreForSignal(sig);
  errno = saved;
  raise(sig);  // the handler was reset and the signal is not held: the default action follows
}

void OnStop(int) {
  int saved = errno;
  if (Shared.writer.in_write.load()) {
    if (Shared.writer.pending.load() == 0) Shared.writer.pending = SIGTSTP;
  } else {
    StopNow();
  }
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  // Stopped by something we could not catch: take the terminal again all the same.
  RetakeMode(Shared.mode.active.load());
  Shared.signals.continued = true;
  errno = saved;
}

void OnResize(int) { Shared.signals.resized = true; }

void InstallStop() { InstallUnlessIgnored(SIGTSTP, OnStop, SA_RESTART, HeldSignals()); }

void InstallAll() {
  const sigset_t held = HeldSignals();
  ForEachSentEndingSignal([&](int s) { InstallUnlessIgnored(s, OnEndingSignal, 0, held); });
  // A terminal never raises it: only a kill does, and that ends the show like the others.
  InstallUnlessIgnored(SIGPIPE, OnEndingSignal, 0, held);
  // On a stack of their own, so that a stack overflow still gives the terminal back.
  UseAlternateSignalStack();
  for (int s : CrashSignals) InstallUnlessIgnored(s, OnCrash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK, held);
  InstallStop();
  InstallUnlessIgnored(SIGCONT, OnContinue, SA_RESTART, held);
  InstallUnlessIgnored(SIGWINCH, OnResize, SA_RESTART, held);
}

}  // namespace

sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  ForEachSentEndingSignal([&](int s) { sigaddset(&set, s); });
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

void TakeSignals() {
  const sigset_t held = HeldSignals();
  pthread_sigmask(SIG_BLOCK, &held, &Shared.signals.open_mask);
  Shared.signals.mask_held = true;
  InstallAll();
}

void LetSignalsIn() {
  if (Shared.signals.mask_held.exchange(false)) pthread_sigmask(SIG_SETMASK, &Shared.signals.open_mask, nullptr);
}

[[noreturn]] void Die(int sig) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);
}

void StopNow() {
  int64_t start = MonotonicNs();
  bool was_active = Shared.mode.active.load();
  RestoreForSignal(SIGTSTP);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Here again after SIGCONT.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  InstallStop();
  RetakeMode(was_active);
  Shared.signals.stopped_ns += MonotonicNs() - start;
  Shared.signals.continued = true;
}

sigset_t SignalMaskToStartWith() {
  if (Shared.signals.mask_held.load()) return Shared.signals.open_mask;
  sigset_t current;
  pthread_sigmask(SIG_SETMASK, nullptr, &current);
  return current;
}

bool ResizedSinceLastCheck() { return Shared.signals.resized.exchange(false); }
bool ContinuedSinceLastCheck() { return Shared.signals.continued.exchange(false); }
int64_t StoppedNs() { return Shared.signals.stopped_ns.load(); }

}  // namespace terminal
