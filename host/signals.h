// Signal plumbing the host programs share: a mask held for a scope, handlers
// installed only where the program was not started with the signal ignored,
// and an alternate stack so that a handler still runs after a stack overflow.
#pragma once
#include <signal.h>

// Holds the signals of `set` blocked in this thread while it lives, then puts
// the mask back as it was.
class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& set);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  // The mask as it was before, for a wait that lets the held signals in.
  const sigset_t& Previous() const { return old_; }

 private:
  sigset_t old_;
};

// Installs `handler` for `sig` with `flags` and `mask`, unless the program
// was started with `sig` ignored (as nohup and a script's background jobs
// start it): that one stays ignored. `old`, where given, receives the action
// replaced. False when the signal was left alone.
bool InstallUnlessIgnored(int sig, void (*handler)(int), int flags, const sigset_t& mask,
                          struct sigaction* old = nullptr);

// Gives the calling thread an alternate signal stack (once; later calls do
// nothing). Handlers installed with SA_ONSTACK run on it, so that one can
// still run when the stack has overflowed.
void UseAlternateSignalStack();
