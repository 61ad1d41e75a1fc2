#include "host/signals.h"

#include <stddef.h>

SignalsHeld::SignalsHeld(const sigset_t& set) { pthread_sigmask(SIG_BLOCK, &set, &old_); }

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

bool InstallUnlessIgnored(int sig, void (*handler)(int), int flags, const sigset_t& mask, struct sigaction* old) {
  struct sigaction was;
  if (sigaction(sig, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) return false;
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = mask;
  if (sigaction(sig, &action, nullptr) != 0) return false;
  if (old) *old = was;
  return true;
}

void UseAlternateSignalStack() {
  // Static, so that it needs no allocation and outlives every handler; large
  // enough for a handler that restores a terminal.
  alignas(16) static char stack[64 * 1024];
  static bool done = false;
  if (done) return;
  stack_t alternate = {};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof stack;
  done = sigaltstack(&alternate, nullptr) == 0;
}
