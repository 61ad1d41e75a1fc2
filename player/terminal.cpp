#include "player/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "host/clock.h"
#include "host/control_string.h"
#include "host/ending_signals.h"
#include "host/signals.h"

namespace terminal {

namespace {

// Everything a signal handler reads is set up before the signals can come.
int InFd = -1, OutFd = -1;
// Output goes through a descriptor of our own with O_NONBLOCK, so no write
// ever blocks and a stalled terminal cannot hold a signal; where the
// terminal cannot be opened again, the shared one is made non-blocking for
// each write only.
int WriteFd = -1;
bool OwnWriteFd = false;
termios Original, Raw;
std::atomic<bool> Active{false};
// Restore sequences: two buffers, switched by index, so a handler never sees one half-written.
constexpr size_t RestoreCapacity = 4096;
char RestoreText[2][RestoreCapacity];
size_t RestoreLength[2] = {0, 0};
char InterruptText[2][RestoreCapacity];
size_t InterruptLength[2] = {0, 0};
std::atomic<int> RestoreIndex{0};
std::atomic<bool> Resized{false}, Continued{false};
std::atomic<int64_t> Stopped{0};
// Keys read ahead for the shell, as SetReadAhead gave them.
char ReadAhead[2][RestoreCapacity];
size_t ReadAheadLength[2] = {0, 0};
std::atomic<int> ReadAheadIndex{0};
std::atomic<bool> CanPush{false}, RepliesOwed{false};
// From Acquire to the end of the restore the signals we handle stay held,
// except while the program waits on the terminal or the clock (ppoll with
// the mask it started with): so a handler runs only there, never in the
// middle of a write or of setting what a restore writes.
sigset_t OpenMask;
std::atomic<bool> MaskHeld{false};
// Whether the input may hold something: false after a sleep that watched it
// and saw nothing come, for a while after that sleep ended.
bool InputMaybe = true;
int64_t QuietUntilNs = 0;
constexpr int64_t UnwatchedKeyNs = 10000000;  // a key waits unseen at most this long
// A signal that came while a write was under way, for the write to act on.
std::atomic<bool> InWrite{false};
std::atomic<int> Pending{0};

// How long a signal waits for the terminal: to finish the sequence it was
// given, then to take the restore.
constexpr int64_t FinishSequenceNs = 50000000;
constexpr int64_t RestoreWaitNs = 250000000;
constexpr int64_t RetryWaitNs = 50000000;

ssize_t WriteSome(const char* data, size_t length) {
  if (OwnWriteFd) return write(WriteFd, data, length);
  int flags = fcntl(OutFd, F_GETFL);
  if (flags >= 0) fcntl(OutFd, F_SETFL, flags | O_NONBLOCK);
  ssize_t n = write(OutFd, data, length);
  int saved = errno;
  if (flags >= 0) fcntl(OutFd, F_SETFL, flags);
  errno = saved;
  return n;
}

enum class Outcome { Done, Signalled, TimedOut, Gone };

// Writes without blocking in write(); waits in ppoll, where with `wait_mask`
// the signals held meanwhile may come, at most until deadline_ns (-1: no
// limit). `written` counts what went out. Only async-signal-safe calls.
Outcome Put(const char* data, size_t length, int64_t deadline_ns, const sigset_t* wait_mask, size_t& written) {
  written = 0;
  while (written < length) {
    ssize_t n = WriteSome(data + written, length - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return Outcome::Gone;
    timespec limit, *until = nullptr;
    if (deadline_ns >= 0) {
      int64_t left = deadline_ns - MonotonicNs();
      if (left <= 0) return Outcome::TimedOut;
      limit = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      until = &limit;
    }
    pollfd p{WriteFd, POLLOUT, 0};
    int ready = ppoll(&p, 1, until, wait_mask);
    if (ready < 0 && errno == EINTR && Pending.load() != 0) return Outcome::Signalled;
    if (ready == 0) return Outcome::TimedOut;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return Outcome::Gone;
  }
  return Outcome::Done;
}

bool PutWithin(const char* data, size_t length, int64_t wait_ns) {
  size_t written;
  return Put(data, length, MonotonicNs() + wait_ns, nullptr, written) == Outcome::Done;
}

// Puts the keys read ahead back into the input, in front of what was typed
// since; still in raw mode, so nothing is echoed. After the keyboard's own
// signals the terminal has dropped what was typed ahead, and so do we. Safe
// in a signal handler.
void GiveReadAheadBack(int sig) {
  int i = ReadAheadIndex.load();
  size_t length = ReadAheadLength[i];
  if (length == 0) return;
  ReadAheadLength[i] = 0;
  bool keyboard_flushed = (sig == SIGINT || sig == SIGQUIT) && !(Original.c_lflag & NOFLSH);
  if (!CanPush.load() || keyboard_flushed) {
    tcflush(InFd, TCIFLUSH);
    return;
  }
  static char queued[RestoreCapacity];
  int waiting = 0;
  size_t taken = 0;
  if (ioctl(InFd, FIONREAD, &waiting) == 0 && waiting > 0) {
    ssize_t n = read(InFd, queued, static_cast<size_t>(waiting) < sizeof queued ? waiting : sizeof queued);
    if (n > 0 && !RepliesOwed.load()) taken = static_cast<size_t>(n);
  }
  for (size_t k = 0; k < length; ++k)
    if (ioctl(InFd, TIOCSTI, &ReadAhead[i][k]) != 0) return;
  for (size_t k = 0; k < taken; ++k)
    if (ioctl(InFd, TIOCSTI, &queued[k]) != 0) return;
}

// The restore of an interrupted show, as far as the terminal takes it and
// never waiting on it without bound; then the mode. A program that ends by
// `sig` (0: by a fault) gives back the keys it read ahead; one that stops
// keeps them for when it goes on. Safe in a signal handler.
void RestoreForSignal(int sig) {
  if (!Active.exchange(false)) return;
  int i = RestoreIndex.load();
  if (!PutWithin(InterruptText[i], InterruptLength[i], RestoreWaitNs)) {
    // The terminal is not reading: drop the output it has not taken, so that
    // the restore is next in line when it reads again. CAN ends whatever
    // sequence that cut short.
    tcflush(WriteFd, TCOFLUSH);
    if (PutWithin("\x18", 1, RetryWaitNs)) PutWithin(InterruptText[i], InterruptLength[i], RetryWaitNs);
  }
  if (sig != SIGTSTP) GiveReadAheadBack(sig);
  tcsetattr(InFd, TCSANOW, &Original);
}

// Ends the program by `sig` itself, so that its parent sees how it ended.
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

void OnEndingSignal(int sig) {
  // A write under way ends its escape sequence first; it waits for nothing else.
  if (InWrite.load()) {
    int was = Pending.load();
    if (was == 0 || was == SIGTSTP) Pending = sig;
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

void InstallStop();

void StopNow() {
  int64_t start = MonotonicNs();
  bool was_active = Active.load();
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
  if (was_active) {
    tcsetattr(InFd, TCSANOW, &Raw);
    Active = true;
  }
  Stopped += MonotonicNs() - start;
  Continued = true;
}

void OnStop(int) {
  int saved = errno;
  if (InWrite.load()) {
    if (Pending.load() == 0) Pending = SIGTSTP;
  } else {
    StopNow();
  }
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  // Stopped by something we could not catch: take the terminal again all the same.
  if (Active.load()) tcsetattr(InFd, TCSANOW, &Raw);
  Continued = true;
  errno = saved;
}

void OnResize(int) { Resized = true; }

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

// A descriptor of our own for the terminal behind out_fd, non-blocking.
void OpenWriteFd(int out_fd) {
  WriteFd = out_fd;
  OwnWriteFd = false;
  const char* name = ttyname(out_fd);
  if (!name) return;
  int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat ours, theirs;
  if (fstat(fd, &ours) != 0 || fstat(out_fd, &theirs) != 0 || ours.st_rdev != theirs.st_rdev) {
    close(fd);
    return;
  }
  WriteFd = fd;
  OwnWriteFd = true;
}

// After a write that a signal cut short: ends the escape sequence the
// terminal is in the middle of, closes a synchronized update left open, then
// does what the signal asks.
void ActOnPending(const char* rest, size_t length) {
  size_t end = 1;
  while (end < length && rest[end] != '\x1B') ++end;
  if (length > 0 && rest[0] != '\x1B') PutWithin(rest, end, FinishSequenceNs);
  std::string_view unwritten(rest, length);
  if (unwritten.find("\x1B[?2026l") != std::string_view::npos) PutWithin("\x1B[?2026l", 8, FinishSequenceNs);
  int sig = Pending.exchange(0);
  if (sig == SIGTSTP) {
    StopNow();  // the renderer paints everything again after a stop: the rest is not needed
    return;
  }
  RestoreForSignal(sig);
  Die(sig);
}

// Holds the signals for a scope where the run has not held them already.
class HeldForScope {
 public:
  HeldForScope() {
    if (!MaskHeld.load()) hold_.emplace(HeldSignals());
  }
  // The mask that lets the signals in while waiting.
  const sigset_t* Open() const { return hold_ ? &hold_->Previous() : &OpenMask; }

 private:
  std::optional<SignalsHeld> hold_;
};

// Writes with the signals held except while waiting on the terminal.
bool WriteHeld(const char* data, size_t length) {
  HeldForScope hold;
  InWrite = true;
  size_t written;
  Outcome outcome = Put(data, length, -1, hold.Open(), written);
  InWrite = false;
  if (Pending.load() != 0) ActOnPending(data + written, length - written);
  return outcome != Outcome::Gone;
}

// The end of the run's mask: signals that came meanwhile are acted on now.
void LetSignalsIn() {
  if (MaskHeld.exchange(false)) pthread_sigmask(SIG_SETMASK, &OpenMask, nullptr);
}

}  // namespace

bool Acquire(int in_fd, int out_fd, std::string& error) {
  if (tcgetattr(in_fd, &Original) != 0) {
    error = std::string("cannot read the terminal's mode: ") + strerror(errno);
    return false;
  }
  InFd = in_fd;
  OutFd = out_fd;
  OpenWriteFd(out_fd);
  Raw = Original;
  // Keys arrive one by one and unechoed; ^C, ^Z and ^\ still signal.
  Raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK | PARMRK);
  Raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  Raw.c_cc[VMIN] = 1;
  Raw.c_cc[VTIME] = 0;
  // Output exactly as written: no CR before every LF.
  Raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  SetRestore("");
  const sigset_t held = HeldSignals();
  pthread_sigmask(SIG_BLOCK, &held, &OpenMask);
  MaskHeld = true;
  InstallAll();
  if (tcsetattr(in_fd, TCSANOW, &Raw) != 0) {
    error = std::string("cannot set the terminal's mode: ") + strerror(errno);
    LetSignalsIn();
    return false;
  }
  Active = true;
  return true;
}

void SetRestore(const std::string& colours) {
  std::string common = colours + "\x1B[0m\x1B[?25h";
  // What the show drew, in whatever colours, is erased to the default ones.
  std::string interrupted = colours + "\x1B[0m\x1B[H\x1B[2J\x1B[?25h";
  if (interrupted.size() > RestoreCapacity) return;
  HeldForScope hold;
  int next = 1 - RestoreIndex.load();
  memcpy(RestoreText[next], common.data(), common.size());
  RestoreLength[next] = common.size();
  memcpy(InterruptText[next], interrupted.data(), interrupted.size());
  InterruptLength[next] = interrupted.size();
  RestoreIndex = next;
}

bool Write(const std::string& bytes) { return WriteHeld(bytes.data(), bytes.size()); }

void Release() {
  if (!Active.load()) return;
  int i = RestoreIndex.load();
  WriteHeld(RestoreText[i], RestoreLength[i]);
  {
    HeldForScope hold;
    if (Active.exchange(false)) tcsetattr(InFd, TCSANOW, &Original);
  }
  LetSignalsIn();
}

void ReleaseAfterFault(const std::string& message) {
  {
    HeldForScope hold;
    RestoreForSignal(0);
  }
  std::string line = "drip: " + VisibleText(message) + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  LetSignalsIn();
}

void SetReadAhead(const std::string& keys, bool can_push, bool replies_owed) {
  size_t length = keys.size() < RestoreCapacity ? keys.size() : RestoreCapacity;
  HeldForScope hold;
  int next = 1 - ReadAheadIndex.load();
  memcpy(ReadAhead[next], keys.data(), length);
  ReadAheadLength[next] = length;
  CanPush = can_push;
  RepliesOwed = replies_owed;
  ReadAheadIndex = next;
}

int Poll(pollfd* fds, nfds_t count, int64_t timeout_ns) {
  timespec limit{static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)};
  return ppoll(fds, count, timeout_ns < 0 ? nullptr : &limit, MaskHeld.load() ? &OpenMask : nullptr);
}

void SleepUntil(int64_t deadline_ns) {
  bool watching = InFd >= 0;
  InputMaybe = !watching;
  for (;;) {
    int64_t now = MonotonicNs(), left = deadline_ns - now;
    if (left <= 0) {
      QuietUntilNs = now;
      return;
    }
    pollfd p{InFd, POLLIN, 0};
    int ready = Poll(&p, watching ? 1 : 0, left);
    // Keys to read: the rest of the wait need not watch for them.
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      InputMaybe = true;
      watching = false;
    }
  }
}

bool InputMaybeWaiting() { return InputMaybe || MonotonicNs() - QuietUntilNs > UnwatchedKeyNs; }

const sigset_t& SignalMaskToStartWith() {
  static sigset_t current;
  if (MaskHeld.load()) return OpenMask;
  pthread_sigmask(SIG_SETMASK, nullptr, &current);
  return current;
}

bool ResizedSinceLastCheck() { return Resized.exchange(false); }
bool ContinuedSinceLastCheck() { return Continued.exchange(false); }
int64_t StoppedNs() { return Stopped.load(); }

bool WindowSize(int fd, int& columns, int& rows) {
  winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace terminal
